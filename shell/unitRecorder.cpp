#include "shell/unitRecorder.h"

#include <algorithm>

#include "link/traceDevice.h"
#include "platform/forwardingDevice.h"
#include "platform/tick.h"

namespace shell {

namespace {

class RecordedDevice final : public platform::ForwardingDevice {
public:
    RecordedDevice(std::unique_ptr<platform::SerialDevice> inner, std::shared_ptr<UnitRecorder> recorder)
        : recorder_(std::move(recorder)) {
        recorder_->clear();
        setInner(std::make_unique<TraceDevice>(std::move(inner), recorder_->out(), platform::tickCount()));
    }
    ~RecordedDevice() override { setInner(nullptr); }  // its last lines before the recorder may go

private:
    std::shared_ptr<UnitRecorder> recorder_;
};

}  // namespace

std::unique_ptr<platform::SerialDevice> recordedDevice(std::unique_ptr<platform::SerialDevice> inner,
                                                       std::shared_ptr<UnitRecorder> recorder) {
    return std::make_unique<RecordedDevice>(std::move(inner), std::move(recorder));
}

UnitRecorder::UnitRecorder(std::size_t headBytes, std::size_t tailBytes) : headMax_(headBytes), tailMax_(tailBytes) {
    head_.reserve(headMax_);
}

void UnitRecorder::clear() {
    head_.clear();
    tail_.clear();
    tailNext_ = 0;
    tailFull_ = false;
    lastEvicted_ = '\n';
    seen_ = 0;
}

UnitRecorder::Buffer::int_type UnitRecorder::Buffer::overflow(int_type c) {
    if (c != traits_type::eof()) {
        const char ch = traits_type::to_char_type(c);
        r_.put(&ch, 1);
    }
    return traits_type::not_eof(c);
}

std::streamsize UnitRecorder::Buffer::xsputn(const char* s, std::streamsize n) {
    r_.put(s, static_cast<std::size_t>(n));
    return n;
}

void UnitRecorder::put(const char* s, std::size_t n) {
    seen_ += n;
    if (head_.size() < headMax_) {
        const std::size_t take = std::min(n, headMax_ - head_.size());
        head_.append(s, take);
        s += take;
        n -= take;
    }
    if (n == 0 || tailMax_ == 0) return;
    if (!tailFull_) {
        const std::size_t take = std::min(n, tailMax_ - tail_.size());
        tail_.insert(tail_.end(), s, s + take);
        s += take;
        n -= take;
        if (tail_.size() < tailMax_) return;
        tailFull_ = true;
        tailNext_ = 0;
    }
    // Only the last tailMax_ bytes of this piece can stay.
    const bool skips = n > tailMax_;
    const char skippedLast = skips ? s[n - tailMax_ - 1] : '\n';
    if (skips) {
        s += n - tailMax_;
        n = tailMax_;
    }
    while (n > 0) {
        const std::size_t run = std::min(n, tailMax_ - tailNext_);
        lastEvicted_ = tail_[tailNext_ + run - 1];
        std::copy(s, s + run, tail_.begin() + static_cast<std::ptrdiff_t>(tailNext_));
        tailNext_ = (tailNext_ + run) % tailMax_;
        s += run;
        n -= run;
    }
    if (skips) lastEvicted_ = skippedLast;
}

std::string UnitRecorder::text() const {
    std::string out = head_;
    if (tail_.empty()) return out;
    std::string tail;
    if (tailFull_) {
        tail.assign(tail_.begin() + static_cast<std::ptrdiff_t>(tailNext_), tail_.end());
        tail.append(tail_.begin(), tail_.begin() + static_cast<std::ptrdiff_t>(tailNext_));
    } else {
        tail.assign(tail_.begin(), tail_.end());
    }
    const std::size_t kept = head_.size() + tail.size();
    if (seen_ > kept) {
        // The tail from its first whole line; the head to its last one.
        if (lastEvicted_ != '\n')
            if (const auto nl = tail.find('\n'); nl != std::string::npos) tail.erase(0, nl + 1);
        if (!out.empty() && out.back() != '\n') {
            const auto nl = out.rfind('\n');
            out.erase(nl == std::string::npos ? 0 : nl + 1);
        }
        out += "           ... " + std::to_string(seen_ - out.size() - tail.size()) + " bytes of the exchange left out ...\n";
    }
    out += tail;
    return out;
}

}  // namespace shell
