#pragma once

class KorviModulePageRegistry;

// The module pages of the program, registered in one place: each subsystem
// adds one line for each of its module ids (korvi_module_pages.cpp). The
// shell's own rules (the access check, the pages that need an approved
// pharmacy) stay in the shell.
class KorviModulePages final
{
public:
    KorviModulePages() = delete;

    // The registry of the running program, built on first use.
    static const KorviModulePageRegistry &standard();
    static void registerAll(KorviModulePageRegistry &registry);
};
