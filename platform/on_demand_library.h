#pragma once

#include <QLibrary>
#include <QString>

namespace korvi::platform {

// A C library that only a rarely used feature needs (print queues, bar
// codes, the desktop's keyring), loaded the first time that feature runs
// instead of with the program: a start then neither maps it nor everything
// it pulls in. The name is the library's run-time name (its soname, found
// at build time). It stays loaded for the rest of the process, so keep one
// in a function's static and bind its functions there, once.
class OnDemandLibrary
{
public:
    explicit OnDemandLibrary(const QString &fileName)
        : m_library(fileName)
    {
        m_loaded = m_library.load();
        m_complete = m_loaded;
    }
    OnDemandLibrary(const OnDemandLibrary &) = delete;
    OnDemandLibrary &operator=(const OnDemandLibrary &) = delete;

    // Points `slot` at the library's function `name`; null when the library
    // or that function is missing, and then complete() is false.
    template<typename F> void bind(const char *name, F *&slot)
    {
        slot = m_loaded ? reinterpret_cast<F *>(m_library.resolve(name)) : nullptr;
        if (slot == nullptr)
            m_complete = false;
    }

    // True when the library loaded and every function bound so far was found.
    bool complete() const { return m_complete; }
    QString errorString() const { return m_library.errorString(); }

private:
    QLibrary m_library;
    bool m_loaded = false;
    bool m_complete = false;
};

} // namespace korvi::platform
