#include "FillFormEngine.h"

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
    // A call from inside a wait below only queues; the outer call performs it in turn.
    if (m_running)
        return;
    m_running = true;
    struct Reset {
        FillFormEngine& engine;
        ~Reset() {
            engine.m_running = false;
            engine.m_queue.clear();
        }
    } reset{*this};
    while (!m_queue.empty()) {
        const FillAction action = std::move(m_queue.front());
        m_queue.pop_front();
        m_executor.Perform(action);
    }
    m_executor.FillFinished();
}
