/*
 * Draws a one-line progress bar on stderr, either with a percentage fed by worker threads or as a
 * moving block drawn by a thread of its own. Start or StartWithoutPercent opens a bar and Finish
 * clears it; both starts call Finish first, so one bar replaces another. Workers share an atomic
 * highest percentage, and a mutex keeps drawings from mixing. The label and the active flag are
 * plain members, so a bar must be started and finished while no worker calls Update.
 */
#include "Progress.h"

#include "Interrupt.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <unistd.h>
#include <utility>

namespace polycompar {

ProgressBar::ProgressBar(bool iEnabled) : m_Enabled(iEnabled) {}

ProgressBar::~ProgressBar()
{
    Finish();
}

bool ProgressBar::ShouldShow(bool iQuiet)
{
    return !iQuiet && isatty(STDERR_FILENO) == 1;
}

void ProgressBar::Start(const std::string& iLabel)
{
    Finish();
    m_Label = iLabel;
    // With -1 as the highest figure so far, the Update below counts 0 as progress and draws the
    // empty bar.
    m_Shown.store(-1);
    m_Active = m_Enabled;
    Update(0.0);
}

void ProgressBar::Update(double iPercent)
{
    // Written as a negation so that NaN is turned away too, before the conversion to int.
    if (!m_Active || !(iPercent >= 0.0))
        return;
    const int percent = static_cast<int>(std::min(iPercent, 100.0));
    int shown = m_Shown.load();
    // If another thread changes the figure first, the exchange reloads shown and the loop tests
    // again. With 45 already stored, a late 42 leaves without drawing.
    while (percent > shown)
        if (m_Shown.compare_exchange_weak(shown, percent)) {
            // A worker that finds the bar busy skips a redraw; the next
            // report draws the newest figure.
            std::unique_lock<std::mutex> lock(m_DrawMutex, std::try_to_lock);
            if (lock.owns_lock())
                Draw(m_Shown.load());
            return;
        }
}

void ProgressBar::StartWithoutPercent(const std::string& iLabel)
{
    Finish();
    m_Label = iLabel;
    m_Active = m_Enabled;
    if (!m_Active)
        return;
    m_Sweeper = std::jthread([this](std::stop_token iStop) {
        constexpr auto kRedraw = std::chrono::milliseconds(100);
        const auto start = std::chrono::steady_clock::now();
        std::mutex waitMutex;
        std::condition_variable_any wake;
        for (int tick = 0; !iStop.stop_requested(); ++tick) {
            {
                std::lock_guard<std::mutex> lock(m_DrawMutex);
                DrawSweep(tick, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
            std::unique_lock<std::mutex> lock(waitMutex);
            // Nothing notifies this wait; it ends after 100 ms or at once when a stop is
            // requested, so Finish is not held up.
            wake.wait_for(lock, iStop, kRedraw, [] { return false; });
        }
    });
}

void ProgressBar::Finish()
{
    // The sweeping thread is joined before m_DrawMutex is taken: it needs that mutex to draw, so
    // joining under the lock could hang.
    if (m_Sweeper.joinable()) {
        m_Sweeper.request_stop();
        m_Sweeper.join();
    }
    if (!m_Active)
        return;
    std::lock_guard<std::mutex> lock(m_DrawMutex);
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    m_Active = false;
}

void ProgressBar::Draw(int iPercent)
{
    constexpr int kWidth = 30;
    const int filled = iPercent * kWidth / 100;
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = '\0';
    std::fprintf(stderr, "\r%s [%s] %3d%%\033[K", m_Label.c_str(), bar, iPercent);
    std::fflush(stderr);
}

void ProgressBar::DrawSweep(int iTick, double iSeconds)
{
    constexpr int kWidth = 30;
    constexpr int kBlock = 6;
    // Back and forth across the bar.
    const int travel = kWidth - kBlock;
    // The block has 24 steps each way, a cycle of 48 ticks: tick 30 gives 48 - 30 = 18, on the way
    // back.
    const int phase = iTick % (2 * travel);
    const int first = phase < travel ? phase : 2 * travel - phase;
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i)
        bar[i] = i >= first && i < first + kBlock ? '#' : '.';
    bar[kWidth] = '\0';
    std::fprintf(stderr, "\r%s [%s] %.1f s\033[K", m_Label.c_str(), bar, iSeconds);
    std::fflush(stderr);
}

ORBPolyComparManyPointsToMeshDistanceOpe::InterruptCallback MakeInterruptCallback(ProgressBar& ioBar,
                                                                                  StopQuery iStopRequested)
{
    // The callback holds a reference to the bar, which must outlive it, but owns its stop query.
    return [&ioBar, stopRequested = std::move(iStopRequested)](double iPercent) -> int {
        ioBar.Update(iPercent);
        return stopRequested() ? 1 : 0;
    };
}

}  // namespace polycompar
