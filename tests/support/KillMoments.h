#pragma once
// The moments of random kills, chosen so that kills land on both sides of a moment of the
// program's run however fast the machine is: each kill that came before the moment moves the
// next ones later, each that came after moves them earlier, until the share that lands after it
// is the one asked for. A calibration made on a busy machine, or a machine that gets faster or
// slower during the runs, then changes how many runs it takes, not whether the test passes.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

namespace test {

class KillMoments {
  public:
    // start: a first guess at the latest delay; late: the share of kills wanted after the moment.
    KillMoments(std::chrono::microseconds start, double late, unsigned seed)
        : latest_(std::max(1.0, static_cast<double>(start.count()))), late_(late), random_(seed) {}

    // A delay from 0 to the latest delay, evenly spread.
    [[nodiscard]] std::chrono::microseconds Next() {
        std::uniform_real_distribution<double> delay(0.0, latest_);
        return std::chrono::microseconds(std::lround(delay(random_)));
    }
    // What the last kill met: the moment not yet reached, or passed.
    void Before() { latest_ *= std::exp(Step * late_); }
    void After() { latest_ = std::max(1.0, latest_ * std::exp(-Step * (1.0 - late_))); }

    [[nodiscard]] std::chrono::microseconds Latest() const {
        return std::chrono::microseconds(std::lround(latest_));
    }

  private:
    static constexpr double Step = 0.1;
    double latest_;
    double late_;
    std::mt19937 random_;
};

}  // namespace test
