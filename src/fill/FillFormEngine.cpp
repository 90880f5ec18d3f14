#include "FillFormEngine.h"

#include <QTimer>

FillFormEngine::FillFormEngine(FillExecutor& executor) : m_executor(executor), m_timer(std::make_unique<QTimer>()) {
    m_timer->setSingleShot(true);
    // A wait is the least time the target gets; a coarse timer may fire a little early.
    m_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { Step(); });
}

FillFormEngine::~FillFormEngine() = default;

void FillFormEngine::Type(const std::string& templateText, const ThaiNationalID& record, const OutputOptions& options,
                          const std::vector<std::uint8_t>& photoJpeg) {
    Run(BuildFillActions(templateText, record, options, photoJpeg));
}

void FillFormEngine::PasteText(const std::string& text) {
    std::vector<FillAction> actions;
    AppendPaste(actions, FillAction::SetClipboardText(text));
    Run(std::move(actions));
}

void FillFormEngine::PastePhoto(const std::vector<std::uint8_t>& jpeg) {
    std::vector<FillAction> actions;
    AppendPaste(actions, FillAction::SetClipboardPicture(jpeg));
    Run(std::move(actions));
}

void FillFormEngine::ClearClipboard() {
    Run({FillAction::ClearClipboard()});
}

void FillFormEngine::Run(std::vector<FillAction> actions) {
    for (FillAction& action : actions)
        m_queue.push_back(std::move(action));
    // While busy the running steps reach the new actions in turn.
    if (m_busy || m_queue.empty())
        return;
    m_busy = true;
    m_timer->start(0);
}

void FillFormEngine::Step() {
    while (!m_queue.empty()) {
        const FillAction action = std::move(m_queue.front());
        m_queue.pop_front();
        // The executor sees the wait begin (a recorder keeps it) but does not wait: the timer does.
        m_executor.Perform(action);
        if (action.kind == FillAction::Kind::Wait) {
            m_timer->start(action.wait);
            return;
        }
    }
    m_busy = false;
    m_executor.FillFinished();
    // A copy: the listener may destroy the engine, and with it OnFinished.
    if (const std::function<void()> onFinished = OnFinished)
        onFinished();
}
