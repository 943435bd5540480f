# The offline database and local caches.
target_sources(korvi_core PRIVATE)
