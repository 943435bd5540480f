// The sale page's lines priced from the local copy meet the server's
// answer that came after them.

#include "desktop_pos_page.h"

#include "app/pos/desktop_pos_cart.h"
#include "app/pos/desktop_pos_checkout.h"
#include "app/pos/desktop_pos_line.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/formats/number_format.h"

#include <optional>

namespace {

// Gives nothing when the item is not sold in that unit, which keeps "no such unit" apart from a
// price of 0.
std::optional<qint64> unitPriceIn(const DesktopPosLine &item, qint64 unitId)
{
    for (const KorviProductUnit &unit : item.saleUnits()) {
        if (unit.id() == unitId)
            return unit.unitPriceIqd();
    }
    return std::nullopt;
}

} // namespace

// Weighs three prices for each cart line: the server's, the local copy's and the line's own. The
// line is repriced only while it still carries the local price: with local 1000 and server 1250, a
// line at 1000 becomes 1250, but one the cashier set to 1100 stays.
void DesktopPosPage::takeServerPrices(const QList<QJsonObject> &serverRows,
                                      const QList<QJsonObject> &localRows)
{
    // A sale being confirmed or posted keeps the prices its question showed.
    if (m_checkout->busy()) {
        // Emitted on this early way out as well as at the end, so a listener hears of the answer
        // whether or not a price changed.
        Q_EMIT lateAnswerTaken();
        return;
    }
    // Changes gather in this copy and reach the checkout in one setCart() at the end, or not at
    // all when no line was repriced.
    DesktopPosCart cart = m_checkout->cart();
    QStringList told;
    for (const QJsonObject &row : serverRows) {
        if (DesktopPosLine::hasInvalidPrice(row))
            continue;
        const DesktopPosLine server = DesktopPosLine::fromInventory(row);
        std::optional<DesktopPosLine> local;
        // There is no early exit, so when several local rows share the id the last one counts.
        for (const QJsonObject &candidate : localRows) {
            const DesktopPosLine read = DesktopPosLine::fromInventory(candidate);
            if (read.inventoryId() == server.inventoryId())
                local = read;
        }
        if (server.inventoryId() <= 0 || !local)
            continue;
        for (const DesktopPosLine &line : cart.lines()) {
            if (line.inventoryId() != server.inventoryId())
                continue;
            const qint64 unitId = line.unit().id();
            const std::optional<qint64> serverPrice = unitPriceIn(server, unitId);
            const std::optional<qint64> localPrice = unitPriceIn(*local, unitId);
            // A price the cashier typed meanwhile is the cashier's.
            if (!serverPrice || !localPrice || *serverPrice < 1 || *serverPrice == *localPrice ||
                line.unit().unitPriceIqd() != *localPrice)
                continue;
            const DesktopPosCart repriced = cart.updatePrice(line.inventoryId(), *serverPrice, unitId);
            // An update that leaves the cart the same is not announced.
            if (repriced.isSameCart(cart))
                continue;
            cart = repriced;
            told.append(QStringLiteral("تم تحديث سعر ") + korvi::ui::nameRun(line.productName()) +
                        QStringLiteral(" إلى سعر الخادم ") + iqFormat(*serverPrice) + QStringLiteral("."));
        }
    }
    if (!told.isEmpty()) {
        m_checkout->setCart(cart);
        notify(told.join(u'\n'), false);
    }
    Q_EMIT lateAnswerTaken();
}
