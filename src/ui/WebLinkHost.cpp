#include "WebLinkHost.h"

#include <ApiSettings.h>
#include <LinkToken.h>
#include <WebLinkServer.h>

#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QWidget>

#include <exception>

WebLinkHost::WebLinkHost(QWidget& window, std::filesystem::path settingsPath, QSystemTrayIcon& tray)
    : QObject(&window), m_window(window), m_settingsPath(std::move(settingsPath)), m_tray(tray),
      m_server(std::make_unique<WebLinkServer>()) {
    m_server->OnConsentNeeded = [this](const std::string& origin) { ConsentNeeded(origin); };
    m_server->OnConsentWithdrawn = [this](const std::string& origin) { ConsentWithdrawn(origin); };
    m_server->OnLog = [this](const std::string& line) {
        if (Log)
            Log(QString::fromStdString(line));
    };
    m_server->OnOriginDecided = [this](const std::string&, bool) { StoreDecision(); };
    connect(&m_tray, &QSystemTrayIcon::messageClicked, this, [this] { AskPending(); });
    m_window.installEventFilter(this);
}

WebLinkHost::~WebLinkHost() = default;

bool WebLinkHost::Running() const {
    return m_server->Listening();
}

void WebLinkHost::Reload() {
    const ApiSettings settings = LoadApiSettings(m_settingsPath);
    m_server->SetOrigins(settings.Allow, settings.Deny);
    if (!settings.Enabled) {
        m_server->Close();
        return;
    }
    if (Running() && m_port == settings.Port)
        return;
    if (!m_server->Listen(static_cast<std::uint16_t>(settings.Port))) {
        if (Log)
            Log(QStringLiteral("Web link: port %1 cannot be used (%2).").arg(settings.Port).arg(m_server->ErrorText()));
        return;
    }
    m_port = settings.Port;
    // A new token for each start: a program that keeps an old one cannot get in.
    try {
        m_server->SetToken(CreateLinkToken(LinkTokenPath(m_settingsPath)));
    } catch (const std::exception& e) {
        m_server->SetToken({}); // no token: programs without an Origin are all refused
        if (Log)
            Log(QStringLiteral("Web link: ") + QString::fromUtf8(e.what()));
    }
    // The extension's key outlives the run: an extension paired once keeps telling this program from another.
    try {
        m_server->SetExtensionKey(LoadOrCreateExtensionKey(m_settingsPath.parent_path() / ExtensionKeyFileName));
    } catch (const std::exception& e) {
        m_server->SetExtensionKey({});
        if (Log)
            Log(QStringLiteral("Web link: ") + QString::fromUtf8(e.what()));
    }
    if (Log)
        Log(QStringLiteral("Web link ready on 127.0.0.1:%1.").arg(settings.Port));
}

QString WebLinkHost::QuestionText(const QString& origin) {
    // Any extension may claim any name: only our own fixed ID is named as ours, every other one as unknown.
    const std::string normalized = NormalizeOrigin(origin.toStdString());
    if (normalized == OwnExtensionOrigin)
        return QStringLiteral("ส่วนขยายของเบราว์เซอร์ของ VELUNAR (%1) ขอรับข้อมูลบัตรประชาชน\n"
                              "อนุญาตให้ส่วนขยายนี้รับข้อมูลบัตรหรือไม่?\n\n"
                              "VELUNAR's own browser extension (%1) asks to receive ID card data.\n"
                              "Allow this extension to receive ID card data?")
            .arg(origin);
    if (IsExtensionOrigin(normalized)) {
        QString text = QStringLiteral("ส่วนขยายของเบราว์เซอร์ที่ไม่รู้จัก %1 ขอรับข้อมูลบัตรประชาชน\n"
                                      "อนุญาตให้ส่วนขยายนี้รับข้อมูลบัตรหรือไม่?\n\n"
                                      "An unknown browser extension, %1, asks to receive ID card data.\n"
                                      "Allow this extension to receive ID card data?")
                           .arg(origin);
        if (normalized.starts_with("moz-extension://"))
            text += QStringLiteral("\n\nFirefox ตั้งรหัสสุ่มให้ส่วนขยายในแต่ละเครื่อง จึงบอกไม่ได้ว่าเป็นส่วนขยายของ VELUNAR หรือไม่\n"
                                   "Firefox gives each extension a random ID on each computer, so VELUNAR cannot tell "
                                   "whether this is its own.");
        return text;
    }
    return QStringLiteral("เว็บไซต์ %1 ขอรับข้อมูลบัตรประชาชน\nอนุญาตให้เว็บไซต์นี้รับข้อมูลบัตรหรือไม่?\n\n"
                          "The web site %1 asks to receive ID card data.\nAllow this site to receive ID card data?")
        .arg(origin);
}

void WebLinkHost::ConsentNeeded(const std::string& origin) {
    // In Fill Form mode the clerk's focus is in another program: a box would take it and swallow the typing.
    if (FillFormActive && FillFormActive()) {
        const QString text = IsExtensionOrigin(origin)
                                 ? QStringLiteral("ส่วนขยายของเบราว์เซอร์ %1 ขอรับข้อมูลบัตร คลิกเพื่อตอบ\n"
                                                  "The browser extension %1 asks for ID card data: click to answer")
                                 : QStringLiteral("เว็บไซต์ %1 ขอรับข้อมูลบัตร คลิกเพื่อตอบ\n"
                                                  "The web site %1 asks for ID card data: click to answer");
        m_tray.showMessage(QStringLiteral("VELUNAR"), text.arg(QString::fromStdString(origin)),
                           QSystemTrayIcon::Information, 10000);
        return;
    }
    AskPending();
}

void WebLinkHost::ConsentWithdrawn(const std::string& origin) {
    if (m_question == nullptr || m_questionOrigin != origin)
        return;
    // Its clients have all gone: the box closes with no answer stored, and the next site is asked.
    QMessageBox* question = m_question;
    m_question = nullptr;
    question->disconnect(this);
    question->close();
    AskPending();
}

void WebLinkHost::AskPending() {
    if (m_question != nullptr || m_server->PendingOrigins().empty())
        return;
    const std::string origin = m_server->PendingOrigins().front();
    // Not modal for the whole program: card events go on while the clerk thinks.
    m_question =
        new QMessageBox(QMessageBox::Question, QStringLiteral("VELUNAR"), QuestionText(QString::fromStdString(origin)),
                        QMessageBox::NoButton, m_window.isVisible() ? &m_window : nullptr);
    m_questionOrigin = origin;
    m_question->setObjectName(QStringLiteral("webLinkQuestion"));
    // The origin is whatever the client wrote: shown as it is, never read as formatting.
    m_question->setTextFormat(Qt::PlainText);
    m_question->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* allow = m_question->addButton(QStringLiteral("อนุญาต / Allow"), QMessageBox::YesRole);
    QPushButton* deny = m_question->addButton(QStringLiteral("ไม่อนุญาต / Deny"), QMessageBox::NoRole);
    allow->setObjectName(QStringLiteral("webLinkAllow"));
    deny->setObjectName(QStringLiteral("webLinkDeny"));
    // Enter must not give card data away: the safe answer is the default one.
    m_question->setDefaultButton(deny);
    m_question->setEscapeButton(deny);
    connect(m_question, &QMessageBox::finished, this, [this, origin, allow] {
        const bool allowed = m_question->clickedButton() == allow;
        m_question = nullptr;
        m_server->Decide(origin, allowed);
        AskPending();
    });
    m_question->open();
}

void WebLinkHost::StoreDecision() {
    ApiSettings settings = LoadApiSettings(m_settingsPath);
    settings.Allow = m_server->Allowed();
    settings.Deny = m_server->Denied();
    const SaveResult saved = SaveApiSettings(m_settingsPath, settings);
    if (!saved.Ok && Log)
        Log(QStringLiteral("Web link: the answer could not be stored: ") + QString::fromStdString(saved.Error));
    // The server keeps every allowed origin for this run; the file keeps those that fit in its line.
    if (saved.Ok && !m_toldAllowListFull && StoredAllowList(settings.Allow).size() < settings.Allow.size()) {
        m_toldAllowListFull = true;
        if (Log)
            Log(QStringLiteral("Web link: the list of allowed sites is full; sites allowed from now on stay allowed "
                               "until VELUNAR closes."));
    }
}

bool WebLinkHost::eventFilter(QObject* watched, QEvent* event) {
    // Back from the tray: a question that waited is asked now.
    if (watched == &m_window && event->type() == QEvent::Show)
        QMetaObject::invokeMethod(
            this, [this] { AskPending(); }, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}
