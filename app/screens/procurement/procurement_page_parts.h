#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

class QObject;
class QPushButton;
class QScrollArea;
class QWidget;

namespace korvi::services {
class PharmacyApi;
}

// What the procurement, statement and credit pages share.
namespace korvi::procurement {

// The sentence of a failure for the screen: its own message when it carries
// one for the user, else "حدث خطأ غير متوقع." (never an internal text).
QString failureMessage(const std::exception_ptr &failure);

// What one read of a page's answer ended with: the answer, or the failure.
struct PageAnswer
{
    QJsonObject answer;
    std::exception_ptr failure;
};

// Reads one answer through the page's client (a missing client is a
// failure); never throws. The statement and the credit status load so.
QCoro::Task<PageAnswer>
readAnswer(std::shared_ptr<korvi::services::PharmacyApi> api,
           std::function<QCoro::Task<QJsonObject>(korvi::services::PharmacyApi &)> request);

// Runs a page's work that nobody awaits: a failure that escaped it is
// logged, never thrown into the event loop.
void launch(QObject *context, QCoro::Task<> work, const char *what);

// A row of controls that scrolls sideways when the page is narrower than it,
// as tall as the row and its scroll bar.
QScrollArea *sidewaysScroll(QWidget *content, QWidget *parent);

// A supplier of the procurement workspace: the name, the line under it and
// a tag at the end; checked while it is the selected one.
QPushButton *supplierTile(const QString &name, const QString &line, const QString &tag, bool selected,
                          QWidget *parent);

} // namespace korvi::procurement
