#include "analysis/context_size.h"

#include <algorithm>

namespace {

// Room for the answer to Explain and Code Review.
constexpr long long kAnswerRoom = 2048;
// Beyond the code it repeats, a fix's answer lists the bugs and the changes.
constexpr long long kFixExtraRoom = 1024;

// The margin as a fraction: 9/8 of the estimate. Over the measured corpus
// the estimate was at least 1.02 of the real count, and 0.96 over a second
// one (bench/token_estimate); 9/8 keeps both above it.
constexpr long long kMarginNum = 9;
constexpr long long kMarginDen = 8;

long long margined(long long estimate) {
    return (std::max(0LL, estimate) * kMarginNum + kMarginDen - 1) / kMarginDen;
}

int cap(int trained, int ceiling) {
    int top = std::max(0, ceiling);
    if (trained > 0) top = std::min(top, trained);
    return top;
}

}  // namespace

int with_margin(int estimate) {
    return int(std::min<long long>(margined(estimate), 1 << 30));
}

std::optional<int> context_size(int prompt_estimate, int code_estimate, Action action,
                                int default_window, int trained, int ceiling) {
    const int window = default_window > 0 ? default_window : ASSUMED_WINDOW;
    const long long room =
        action == Action::Fix ? margined(code_estimate) + kFixExtraRoom : kAnswerRoom;
    const long long need = margined(prompt_estimate) + room;
    if (need <= window) return std::nullopt;

    const int top = cap(trained, ceiling);
    int size = top;
    for (const int step : CONTEXT_LADDER) {
        if (step >= need) {
            size = std::min(step, top);
            break;
        }
    }
    if (size <= window) return std::nullopt;  // no more than the server gives anyway
    return size;
}

int reachable_context(int default_window, int trained, int ceiling) {
    const int window = default_window > 0 ? default_window : ASSUMED_WINDOW;
    return std::max(window, cap(trained, ceiling));
}
