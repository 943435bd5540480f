#include "code128.h"

#include "platform/on_demand_library.h"

#include <zint.h>

#include <cmath>
#include <memory>

namespace korvi::documents {

namespace {

// libzint loads with the first bar code drawn, not with the program.
struct Zint
{
    decltype(&::ZBarcode_Create) create = nullptr;
    decltype(&::ZBarcode_Delete) destroy = nullptr;
    decltype(&::ZBarcode_Encode) encode = nullptr;
    decltype(&::ZBarcode_Buffer_Vector) bufferVector = nullptr;
    bool ready = false;
};

// Null when libzint cannot be loaded: then no bar code can be drawn.
const Zint *zint()
{
    static const Zint api = [] {
        static platform::OnDemandLibrary library(QStringLiteral(KORVI_ZINT_LIBRARY_NAME));
        Zint a;
        library.bind("ZBarcode_Create", a.create);
        library.bind("ZBarcode_Delete", a.destroy);
        library.bind("ZBarcode_Encode", a.encode);
        library.bind("ZBarcode_Buffer_Vector", a.bufferVector);
        a.ready = library.complete();
        return a;
    }();
    return api.ready ? &api : nullptr;
}

} // namespace

std::optional<Code128Symbol> encodeCode128(const QByteArray &text)
{
    if (text.isEmpty())
        return std::nullopt;
    for (char c : text)
        if (c < 0x20 || c > 0x7e)
            return std::nullopt;
    const Zint *api = zint();
    if (api == nullptr)
        return std::nullopt;
    const std::unique_ptr<zint_symbol, decltype(api->destroy)> symbol(api->create(), api->destroy);
    if (!symbol)
        return std::nullopt;
    symbol->symbology = BARCODE_CODE128;
    symbol->show_hrt = 0;
    symbol->input_mode = DATA_MODE;
    const int encoded = api->encode(symbol.get(), reinterpret_cast<const unsigned char *>(text.constData()),
                                    int(text.size()));
    if (encoded >= ZINT_ERROR || symbol->width <= 0)
        return std::nullopt;
    // The vector form gives the bars as rectangles in a unit of the
    // library's choosing; the symbol's width in modules turns it back into
    // modules.
    if (api->bufferVector(symbol.get(), 0) >= ZINT_ERROR || !symbol->vector || symbol->vector->width <= 0)
        return std::nullopt;
    const double unit = double(symbol->vector->width) / symbol->width;
    Code128Symbol result;
    result.modules = symbol->width;
    for (const zint_vector_rect *rect = symbol->vector->rectangles; rect; rect = rect->next) {
        const int start = int(std::lround(rect->x / unit));
        const int width = int(std::lround(rect->width / unit));
        if (width > 0)
            result.bars.append({start, width});
    }
    if (result.bars.isEmpty())
        return std::nullopt;
    return result;
}

} // namespace korvi::documents
