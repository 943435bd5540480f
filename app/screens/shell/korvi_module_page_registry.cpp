/*
 * Stores page factories in a hash by module id, dropping empty factories on registration and
 * answering null for an unknown id.
 */
#include "korvi_module_page_registry.h"

void KorviModulePageRegistry::add(const QString &moduleId, Factory factory)
{
    if (factory)
        m_factories.insert(moduleId, std::move(factory));
}

// The pointer refers into the hash, so a later add may invalidate it.
const KorviModulePageRegistry::Factory *KorviModulePageRegistry::factory(const QString &moduleId) const
{
    const auto found = m_factories.constFind(moduleId);
    return found == m_factories.constEnd() ? nullptr : &found.value();
}
