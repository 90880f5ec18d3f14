#pragma once

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <vector>

// How long the calling thread's event loop goes without turning: a precise timer ticks every
// millisecond, and the longest gap between two ticks since the last Restart() is how long the loop
// was held by something else (a handler, a card command). Any benchmark of the program can put one
// beside what it measures; it costs the loop one short call a millisecond.
class EventLoopMeter {
public:
    using Clock = std::chrono::steady_clock;

    explicit EventLoopMeter(std::chrono::milliseconds interval = std::chrono::milliseconds(1)) {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(interval);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    }

    void Start() {
        Restart();
        m_timer.start();
    }
    void Stop() { m_timer.stop(); }

    // Starts a new span: its gaps are measured from now.
    void Restart() {
        m_last = Clock::now();
        m_spanStart = m_last;
        m_longest = Clock::duration::zero();
        m_ticks = 0;
    }

    // The longest gap of the span so far, the span's end counting as a tick.
    double LongestGapMs() const {
        const Clock::duration tail = Clock::now() - m_last;
        return std::chrono::duration<double, std::milli>(std::max(m_longest, tail)).count();
    }
    int Ticks() const { return m_ticks; }
    double SpanMs() const { return std::chrono::duration<double, std::milli>(Clock::now() - m_spanStart).count(); }

private:
    void Tick() {
        const Clock::time_point now = Clock::now();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
        ++m_ticks;
    }

    QTimer m_timer;
    Clock::time_point m_last{};
    Clock::time_point m_spanStart{};
    Clock::duration m_longest{};
    int m_ticks = 0;
};

// The middle value (the upper one of an even count); 0 for none.
inline double MedianOf(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline double MaxOf(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}
