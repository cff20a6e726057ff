/*
 * Embeds a web page in a control and decides when the real page is on screen. Loading, reloading
 * and running scripts all go through View(), which makes the web view at the first call and wires
 * its signals. From then on UpdateLive swaps between the live view at alpha 255 and a grabbed
 * picture below that, which PaintContent draws. Certificate errors from the page reach
 * CheckCertificate, which accepts one only after a second verification.
 */
#include "widgets/ControlKinds.h"

#include "json/JsonObject.h"
#include "platform/CertificateCheck.h"
#include "platform/Log.h"

#include <QPainter>
#include <QSslCertificate>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace tessarin {

BrowserEx::BrowserEx(Text name, QWidget* parent)
    : ControlWidget("BrowserEX", std::move(name), parent) {}

BrowserEx::~BrowserEx() = default;

bool BrowserEx::HasEvent(std::string_view event) const {
    return event == "PageLoaded";
}

QWebEngineView* BrowserEx::View() {
    if (view_ == nullptr) {
        view_ = new QWebEngineView(this);
        view_->setGeometry(rect());
        view_->page()->setBackgroundColor(Qt::transparent);
        // A failed load raises PageLoaded too; handlers tell them apart by the number, 1 for
        // success and 0 for failure.
        connect(view_, &QWebEngineView::loadFinished, this,
                [this](bool ok) { Raise("PageLoaded", ok ? 1 : 0); });
        connect(view_->page(), &QWebEnginePage::certificateError, this,
                [this](const QWebEngineCertificateError& error) { CheckCertificate(error); });
        // A child added to an already visible parent stays hidden until shown, so at alpha 255
        // this call makes the new view appear. It also applies a lower alpha set before the view
        // existed, when UpdateLive had nothing to hide.
        UpdateLive();
    }
    return view_;
}

void BrowserEx::ApplyLook(const JsonObject& look) {
    if (look.Has("startPage"))
        Load(look.GetText("startPage"));
}

void BrowserEx::Load(const Text& address) {
    address_ = address;
    View()->setUrl(QUrl(QString::fromStdString(address)));
}

void BrowserEx::Reload() {
    View()->reload();
}

void BrowserEx::RunScript(const Text& script) {
    View()->page()->runJavaScript(
        QString::fromUtf8(script.data(), static_cast<qsizetype>(script.size())));
}

// Only an unknown issuer that may be overridden gets the second check; an expired certificate, for
// example, returns at once.
void BrowserEx::CheckCertificate(const QWebEngineCertificateError& error) const {
    // Not accepted here, the error is rejected when this returns.
    if (error.type() != QWebEngineCertificateError::CertificateAuthorityInvalid ||
        !error.isOverridable()) {
        return;
    }
    std::vector<Bytes> chain;
    for (const QSslCertificate& certificate : error.certificateChain()) {
        const QByteArray der = certificate.toDer();
        chain.emplace_back(der.constData(), static_cast<std::size_t>(der.size()));
    }
    Text reason;
    if (VerifyServerCertificate(chain, error.url().host().toStdString(), extraCaFile_, &reason)) {
        // The signal passes a const reference and accepting is not const, so it is done on a copy,
        // which refers to the same pending error.
        QWebEngineCertificateError accepted = error;
        accepted.acceptCertificate();
        return;
    }
    LogFailure("the page " + error.url().toDisplayString().toStdString() + " is not shown", reason);
}

bool BrowserEx::IsShowingLive() const {
    return view_ != nullptr && !view_->isHidden();
}

// Acts only when the live state flips. Alpha 255 to 200 grabs and hides; 200 to 120 finds the view
// already hidden and keeps the same picture.
void BrowserEx::UpdateLive() {
    if (view_ == nullptr)
        return;
    const bool live = Alpha() == 255;
    if (live == !view_->isHidden())
        return;
    if (!live) {
        // The still picture is the page as it last stood, faded by painting it.
        if (isVisible())
            snapshot_ = view_->grab();
        // Hiding follows the grab, so the picture is taken while the view is still shown. If the
        // control itself is not visible, the earlier picture, if any, stays.
        view_->hide();
    } else {
        view_->show();
    }
    update();
}

void BrowserEx::OnOpacityChanged() {
    UpdateLive();
    // Needed for a change such as 200 to 120, where UpdateLive returns before its own repaint.
    update();
}

void BrowserEx::resizeEvent(QResizeEvent* event) {
    ControlWidget::resizeEvent(event);
    if (view_ != nullptr)
        view_->setGeometry(rect());
}

void BrowserEx::PaintContent(QPainter& painter) {
    if (IsShowingLive() || snapshot_.isNull())
        return;
    // Stretched to the present size, since a resize while faded takes no new picture.
    painter.drawPixmap(rect(), snapshot_);
}

}  // namespace tessarin
