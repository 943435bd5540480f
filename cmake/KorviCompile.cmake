# Common compile settings for every target of the project.
add_library(korvi_compile_options INTERFACE)
target_compile_options(korvi_compile_options INTERFACE
  -Wall -Wextra -Wpedantic
  # Designated initialisers leave the other members at their defaults on purpose.
  -Wno-missing-field-initializers
  # GCC 12's straight-line (SLP) vectoriser miscompiles coroutines: where a
  # co_await result is moved into an existing object it reorders a store to
  # the result past a load of it, leaving garbage in the object (see
  # docs/architecture.md, "Coroutines"). It is on from -O2 in GCC 12.
  $<$<CXX_COMPILER_ID:GNU>:-fno-tree-slp-vectorize>
  $<$<BOOL:${KORVI_WERROR}>:-Werror>)
# Q_SIGNALS/Q_SLOTS/Q_EMIT only: glib's headers (libsecret) use "signals" as a name.
target_compile_definitions(korvi_compile_options INTERFACE
  QT_NO_KEYWORDS
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_USE_QSTRINGBUILDER)

set(KORVI_PCH_CORE
  <QtCore/QString> <QtCore/QByteArray> <QtCore/QList> <QtCore/QHash> <QtCore/QMap>
  <QtCore/QObject> <QtCore/QVariant> <QtCore/QDateTime> <QtCore/QJsonObject>
  <QtCore/QJsonArray> <QtCore/QJsonDocument> <QtCore/QTimer> <QtCore/QPointer>
  <memory> <optional> <functional> <vector> <string>)
set(KORVI_PCH_WIDGETS ${KORVI_PCH_CORE}
  <QtGui/QPainter> <QtGui/QColor> <QtGui/QFont> <QtWidgets/QWidget>
  <QtWidgets/QLabel> <QtWidgets/QBoxLayout> <QtWidgets/QPushButton>)

# Precompiled Qt headers for a library target; kind is "core" or "widgets".
function(korvi_use_pch target kind)
  if(kind STREQUAL "widgets")
    target_precompile_headers(${target} PRIVATE ${KORVI_PCH_WIDGETS})
  else()
    target_precompile_headers(${target} PRIVATE ${KORVI_PCH_CORE})
  endif()
endfunction()
