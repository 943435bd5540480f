#include "failure_text.h"

#include "app/offline/offline_scope_transition_exception.h"
#include "app/offline/offline_sync_exception.h"
#include "app/pos/checked_arithmetic.h"
#include "app/services/api_exception.h"
#include "app/services/korvi_esc_pos_exception.h"
#include "app/services/korvi_print_exception.h"
#include "app/services/organization_location_api_exception.h"

namespace korvi {

namespace {

std::optional<QString> nonEmpty(const QString &message)
{
    if (message.isEmpty())
        return std::nullopt;
    return message;
}

} // namespace

std::optional<QString> userMessageOf(const std::exception_ptr &failure)
{
    if (!failure)
        return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const services::ApiException &e) {
        return nonEmpty(e.message());
    } catch (const services::OrganizationLocationApiException &e) {
        return nonEmpty(e.message());
    } catch (const offline::OfflineSyncException &e) {
        return nonEmpty(e.message());
    } catch (const offline::OfflineScopeTransitionException &e) {
        return nonEmpty(e.message());
    } catch (const ::KorviNumericOverflow &e) {
        return nonEmpty(e.message());
    } catch (const ::KorviPrintException &e) {
        return nonEmpty(e.message());
    } catch (const ::KorviEscPosException &e) {
        return nonEmpty(e.message());
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QString> whatOf(const std::exception_ptr &failure)
{
    if (!failure)
        return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace korvi
