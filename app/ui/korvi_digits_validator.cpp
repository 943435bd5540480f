/*
 * Rewrites a field's text in place before matching it against a pattern: digits go through
 * latinDigits, and in Drop mode white space is taken out and the cursor moved to suit. The
 * functions at the end each attach such a validator to a line edit with their own pattern and
 * space mode. The field is the validator's parent, so the two are destroyed together.
 */
#include "korvi_digits_validator.h"

#include "app/ui/formats/typed_digits.h"

#include <QLineEdit>

namespace korvi::ui {

KorviDigitsValidator::KorviDigitsValidator(const QRegularExpression &pattern, Spaces spaces, QObject *parent)
    : QRegularExpressionValidator(pattern, parent)
    , m_spaces(spaces)
{}

QValidator::State KorviDigitsValidator::validate(QString &input, int &position) const
{
    // Done before the match, because [0-9] in the patterns accepts ASCII digits alone.
    input = latinDigits(std::move(input));
    if (m_spaces == Spaces::Drop) {
        QString kept;
        kept.reserve(input.size());
        // The cursor's new place is the number of kept characters before it: "07 70" with the
        // cursor at 4 keeps 0, 7 and 7 in front of it, so it moves to 3.
        int keptBefore = 0;
        for (int i = 0; i < input.size(); ++i) {
            if (input.at(i).isSpace())
                continue;
            kept.append(input.at(i));
            if (i < position)
                ++keptBefore;
        }
        input = kept;
        position = keptBefore;
    }
    return QRegularExpressionValidator::validate(input, position);
}

void takeWholeNumbers(QLineEdit *field, int maxDigits)
{
    const QString pattern =
        maxDigits > 0 ? QStringLiteral("[0-9]{0,%1}").arg(maxDigits) : QStringLiteral("[0-9]*");
    field->setValidator(
        new KorviDigitsValidator(QRegularExpression(pattern), KorviDigitsValidator::Spaces::Keep, field));
    field->setInputMethodHints(field->inputMethodHints() | Qt::ImhDigitsOnly);
}

void takeSignedWholeNumbers(QLineEdit *field)
{
    field->setValidator(new KorviDigitsValidator(QRegularExpression(QStringLiteral("[+-]?[0-9]*")),
                                                 KorviDigitsValidator::Spaces::Keep, field));
}

void takePhoneNumbers(QLineEdit *field)
{
    field->setValidator(new KorviDigitsValidator(QRegularExpression(QStringLiteral(".*")),
                                                 KorviDigitsValidator::Spaces::Drop, field));
}

} // namespace korvi::ui
