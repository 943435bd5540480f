#pragma once

#include "app/screens/shell/korvi_module_page_context.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// Which page the shell builds for a module id. The router asks here only
// after the access check has passed, so a factory is never called for a
// module the session may not open. A module without a factory shows the
// shell's "not available yet" page.
class KorviModulePageRegistry final
{
public:
    // Builds the page (the shell takes ownership); never null.
    using Factory = std::function<QWidget *(const KorviModulePageContext &context)>;

    // Registers (or replaces) the factory of a module id.
    void add(const QString &moduleId, Factory factory);
    bool contains(const QString &moduleId) const { return m_factories.contains(moduleId); }
    // Null when the module has no factory.
    const Factory *factory(const QString &moduleId) const;
    QStringList moduleIds() const { return m_factories.keys(); }

private:
    QHash<QString, Factory> m_factories;
};
