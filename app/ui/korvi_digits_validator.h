#pragma once

#include <QRegularExpressionValidator>

class QLineEdit;

namespace korvi::ui {

// Holds a field to its pattern after reading Arabic-Indic and Persian digits
// as ASCII digits, as they are typed or pasted: "٢15" is 215, never 15. A
// phone field also drops white space ("0770 000 0001").
class KorviDigitsValidator final : public QRegularExpressionValidator
{
public:
    enum class Spaces {
        Keep,
        Drop,
    };

    KorviDigitsValidator(const QRegularExpression &pattern, Spaces spaces, QObject *parent);

    State validate(QString &input, int &position) const override;

private:
    Spaces m_spaces;
};

// Whole numbers of at most maxDigits digits (no sign, no separator).
void takeWholeNumbers(QLineEdit *field, int maxDigits = 0);
// Whole numbers with an optional sign in front ("-2" takes two away).
void takeSignedWholeNumbers(QLineEdit *field);
// A phone number: any text the server may check, its digits read as ASCII and
// its spaces dropped.
void takePhoneNumbers(QLineEdit *field);

} // namespace korvi::ui
