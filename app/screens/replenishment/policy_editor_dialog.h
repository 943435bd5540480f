#pragma once

#include "policy_values.h"

#include <QDialog>
#include <QHash>

class KorviFormField;
class QCheckBox;
class QComboBox;
class QPushButton;

namespace korvi::design {
class KorviLabel;
}

// The sheet that edits one item's replenishment policy. It keeps its own
// working copy of the values; "حفظ" checks every field and the minimum /
// maximum rule and closes only when all hold. The page builds the change
// set from `values()` against the values it started from.
class PolicyEditorDialog final : public QDialog
{
    Q_OBJECT

public:
    // `preferredWarehouse` is the policy's map of that name; shown read only
    // when not empty.
    PolicyEditorDialog(const QString &productName, const PolicyValues &start,
                       const QJsonObject &preferredWarehouse, QWidget *parent = nullptr);

    // The field keys, which also name the fields.
    static constexpr const char *lookbackKey = "replenishment-lookback-days";
    static constexpr const char *coverageKey = "replenishment-coverage-days";
    static constexpr const char *safetyKey = "replenishment-safety-stock";
    static constexpr const char *minimumOrderKey = "replenishment-minimum-order";
    static constexpr const char *maximumOrderKey = "replenishment-maximum-order";
    static constexpr const char *expiryKey = "replenishment-expiry-days";

    static QString notANumberText();
    static QString rangeText(qint64 min, qint64 max);
    static QString maximumBelowMinimumText();

    const PolicyValues &values() const { return m_values; }
    // The field of that key, or null.
    KorviFormField *field(const QString &key) const { return m_fields.value(key); }
    QComboBox *modeBox() const { return m_mode; }
    QCheckBox *excludedSwitch() const { return m_excluded; }
    QPushButton *saveButton() const { return m_save; }
    // The sheet's own message (the minimum / maximum rule); empty when none.
    QString errorText() const;
    // As tall as the whole form and its button.
    QSize sizeHint() const override;

private:
    struct Range
    {
        qint64 min;
        qint64 max;
        bool optional;
    };

    KorviFormField *addField(const char *key, const QString &label, std::optional<qint64> value, Range range);
    void save();
    void setErrorText(const QString &text);

    PolicyValues m_values;
    QHash<QString, KorviFormField *> m_fields;
    QHash<QString, Range> m_ranges;
    QComboBox *m_mode = nullptr;
    QCheckBox *m_excluded = nullptr;
    QPushButton *m_save = nullptr;
    korvi::design::KorviLabel *m_error = nullptr;
    class QVBoxLayout *m_column = nullptr;
    QWidget *m_form = nullptr;
    class QScrollArea *m_scroll = nullptr;
};
