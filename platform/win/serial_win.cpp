// The Win32 serial device.
//
// The port is opened for this program alone (share mode 0) and overlapped,
// so that a wait for incoming bytes can be outstanding while the engine
// reads and writes; each read and write still completes before the call
// returns. Reads return what the driver already holds (ReadIntervalTimeout
// MAXDWORD with no total timeout); writes run under the driver's total write
// timeout, so a short count without an error is a timeout.
//
// Every apply writes the timeouts, then the whole control block read back
// from the driver with our fields written over it, then switches RTS and
// DTR once more with EscapeCommFunction, which some USB adapters need
// before their lines move. A port without modem lines (a pseudo-terminal
// under wine) refuses that with ERROR_NOT_SUPPORTED; the control block
// already carried the request, so that refusal counts as done. The
// control block is read back after it is set: a driver that put another
// baud rate in place of ours is refused, as on POSIX.
//
// A heartbeat waits for input on an overlapped WaitCommEvent(EV_RXCHAR)
// (prepareInputWait), armed once and kept until it ends. A driver that ends
// that wait with an error of its own, as wine does at once on a
// pseudo-terminal, gets a wait on one overlapped read of a single byte
// instead: wine keeps such a read pending until a byte comes (it ignores the
// read timeouts), and the byte it brings is held as a look-ahead, counted in
// the receive queue and handed to the next read. While that read is out no
// other read goes to the driver, so bytes keep their order; every purge,
// apply and close cancels it and waits for its end first. A driver that
// completes that read at once with nothing (real Windows, whose read
// timeouts return at once) is polled every minimum tick instead: there a
// read that waited would hold every later read behind it.
#include <algorithm>
#include <optional>
#include <string>

#include "platform/osError.h"
#include "platform/portLock.h"
#include "platform/win/winIo.h"

namespace platform::win {

namespace {

constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
// The control block as the classic 32-bit layout has it; mingw's matches.
constexpr DWORD kDcbLength = 28;
static_assert(sizeof(DCB) == kDcbLength, "DCB layout");

DWORD rtsControl(LineControl c) {
    switch (c) {
        case LineControl::Off: return RTS_CONTROL_DISABLE;
        case LineControl::On: return RTS_CONTROL_ENABLE;
        case LineControl::Handshake: return RTS_CONTROL_HANDSHAKE;
        case LineControl::Toggle: return RTS_CONTROL_TOGGLE;
    }
    return RTS_CONTROL_DISABLE;
}

BYTE parityCode(Parity p) {
    switch (p) {
        case Parity::None: return NOPARITY;
        case Parity::Odd: return ODDPARITY;
        case Parity::Even: return EVENPARITY;
        case Parity::Mark: return MARKPARITY;
        case Parity::Space: return SPACEPARITY;
    }
    return NOPARITY;
}

BYTE stopBitsCode(StopBits s) {
    switch (s) {
        case StopBits::One: return ONESTOPBIT;
        case StopBits::OneAndHalf: return ONE5STOPBITS;
        case StopBits::Two: return TWOSTOPBITS;
    }
    return ONESTOPBIT;
}

// A manual-reset event for one OVERLAPPED at a time.
class Event {
public:
    Event() : h_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~Event() {
        if (h_ != nullptr) CloseHandle(h_);
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

// The overlapped wait for a received character. A waiter on another
// thread may still hold it (InputWait::keepAlive) when the port closes, so
// it owns its event, and the event lives as long as anyone holds it.
struct CommWait {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED ov{};
    DWORD events = 0;
    bool pending = false;
    bool maskSet = false;
    bool broken = false;  // the driver cannot wait for input: poll instead
    CommWait() = default;
    CommWait(const CommWait&) = delete;
    CommWait& operator=(const CommWait&) = delete;
    ~CommWait() {
        if (event != nullptr) CloseHandle(event);
    }
};

// The overlapped one-byte read that stands in for the comm event where the
// driver cannot wait for one. Shared with waiters as CommWait is.
struct ReadWait {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED ov{};
    std::uint8_t byte = 0;
    bool pending = false;
    bool broken = false;  // the driver completes it at once: poll instead
    ReadWait() = default;
    ReadWait(const ReadWait&) = delete;
    ReadWait& operator=(const ReadWait&) = delete;
    ~ReadWait() {
        if (event != nullptr) CloseHandle(event);
    }
};

class WinSerialDevice final : public SerialDevice {
public:
    explicit WinSerialDevice(WinIo io) : io_(std::move(io)) {}
    ~WinSerialDevice() override { close(); }

    SerialStatus open(const std::string& path) override {
        if (isOpen()) return {SerialError::Busy, 0, "open " + path + ": this device is already open"};
        if (ioEvent_.get() == nullptr) return failed(true, "open ", path, " (no event)");
        HANDLE h = io_.createFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, FILE_FLAG_OVERLAPPED);
        if (h == INVALID_HANDLE_VALUE) return failed(true, "open ", path);
        handle_ = h;
        path_ = path;
        // A [Ports] entry may name an ordinary file; only a serial driver
        // answers for its control block.
        DCB probe{};
        probe.DCBlength = kDcbLength;
        if (!io_.getCommState(handle_, &probe)) {
            SerialStatus s = failed(true, "", path, " is not a serial device");
            close();
            s.error = SerialError::Unsupported;
            return s;
        }
        commWait_ = std::make_shared<CommWait>();
        if (commWait_->event == nullptr) commWait_->broken = true;
        readWait_ = std::make_shared<ReadWait>();
        if (readWait_->event == nullptr) readWait_->broken = true;
        lookAhead_.reset();
        readFailure_ = ERROR_SUCCESS;
        return {};
    }

    void close() override {
        if (!isOpen()) return;
        endReadWait();
        if (readWait_) {
            if (readWait_->event != nullptr) SetEvent(readWait_->event);
            readWait_.reset();
        }
        lookAhead_.reset();
        if (commWait_) {
            if (commWait_->pending) {
                io_.cancelIoEx(handle_, &commWait_->ov);
                settle(*commWait_, true);
            }
            // A waiter elsewhere looks again and finds the port closed.
            if (commWait_->event != nullptr) SetEvent(commWait_->event);
            commWait_.reset();
        }
        io_.closeHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

    bool isOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }

    SerialStatus setBufferSizes(std::uint32_t rxBytes, std::uint32_t txBytes) override {
        if (!isOpen()) return notOpen("set buffer sizes");
        if (!io_.setupComm(handle_, rxBytes, txBytes)) return failed(false, "size the buffers of ", path_);
        return {};
    }

    SerialStatus purge() override {
        if (!isOpen()) return notOpen("purge");
        endReadWait();
        lookAhead_.reset();  // what came before the purge goes with it
        if (!io_.purgeComm(handle_, kPurgeAll)) return failed(false, "purge ", path_);
        return {};
    }

    SerialStatus apply(const PortConfig& c) override {
        if (!isOpen()) return notOpen("apply settings");
        if (c.dtr == LineControl::Toggle)
            return {SerialError::Unsupported, 0, path_ + ": DTR has no toggle mode"};
        endReadWait();  // a byte it brought stays ahead

        COMMTIMEOUTS t{};
        t.ReadIntervalTimeout = MAXDWORD;  // a read returns at once with what is there
        t.ReadTotalTimeoutMultiplier = 0;
        t.ReadTotalTimeoutConstant = 0;
        t.WriteTotalTimeoutMultiplier = c.writeTimeoutPerByteMs;
        t.WriteTotalTimeoutConstant = c.writeTimeoutConstantMs;
        if (!io_.setCommTimeouts(handle_, &t)) return failed(false, "set the timeouts of ", path_);

        DCB d{};
        d.DCBlength = kDcbLength;
        if (!io_.getCommState(handle_, &d)) return failed(false, "read settings of ", path_);
        fillControlBlock(d, c);
        if (!io_.setCommState(handle_, &d)) return failed(false, "set settings of ", path_);
        // Some drivers take a rate they cannot make and run at another; the
        // radio would hear nothing but noise.
        DCB back{};
        back.DCBlength = kDcbLength;
        if (!io_.getCommState(handle_, &back)) return failed(false, "read back settings of ", path_);
        if (back.BaudRate != d.BaudRate)
            return {SerialError::Unsupported, 0,
                    path_ + ": the driver did not take the baud rate (" + std::to_string(d.BaudRate) + " asked, " +
                        std::to_string(back.BaudRate) + " set)"};

        if (c.rts == LineControl::Off || c.rts == LineControl::On) {
            SerialStatus s = switchLine(c.rts == LineControl::On ? SETRTS : CLRRTS, "RTS", c.rts == LineControl::On);
            if (!s.ok()) return s;
        }
        if (c.dtr == LineControl::Off || c.dtr == LineControl::On) {
            SerialStatus s = switchLine(c.dtr == LineControl::On ? SETDTR : CLRDTR, "DTR", c.dtr == LineControl::On);
            if (!s.ok()) return s;
        }
        return {};
    }

    SerialStatus queueCounts(QueueCounts& out) override {
        out = {};
        if (!isOpen()) return notOpen("count queues");
        DWORD errors = 0;
        COMSTAT st{};
        if (!io_.clearCommError(handle_, &errors, &st)) return failed(false, "count queues of ", path_);
        collectRead();
        out.rx = st.cbInQue + (lookAhead_ ? 1 : 0);
        out.tx = st.cbOutQue;
        return {};
    }

    SerialStatus read(std::uint8_t* buf, std::size_t n, std::size_t& got) override {
        got = 0;
        if (!isOpen()) return notOpen("read");
        if (n == 0) return {};
        collectRead();
        if (lookAhead_) {
            buf[0] = *lookAhead_;
            lookAhead_.reset();
            got = 1;
            return {};
        }
        if (readFailure_ != ERROR_SUCCESS) {
            const DWORD code = readFailure_;
            readFailure_ = ERROR_SUCCESS;
            return fromWin32(code, false, "read " + path_);
        }
        if (readWait_ && readWait_->pending) return {};  // the byte to come is that read's
        DWORD count = 0;
        const DWORD code = transfer(false, buf, n, count);
        if (code != ERROR_SUCCESS) return fromWin32(code, false, "read " + path_);
        got = count;
        return {};
    }

    SerialStatus write(const std::uint8_t* buf, std::size_t n, std::size_t& written) override {
        written = 0;
        if (!isOpen()) return notOpen("write");
        DWORD count = 0;
        const DWORD code = transfer(true, const_cast<std::uint8_t*>(buf), n, count);
        written = count;
        if (code != ERROR_SUCCESS) return fromWin32(code, false, writeWhat(written, n));
        if (written < n) return {SerialError::Timeout, 0, writeWhat(written, n) + ": write timed out"};
        return {};
    }

    InputWait prepareInputWait() override {
        InputWait w;
        if (!isOpen() || !commWait_) {
            w.pollOnly = true;  // the reads that follow say what is wrong
            return w;
        }
        if (commWait_->broken) return readInputWait();
        CommWait& cw = *commWait_;
        if (cw.pending && !settle(cw, false)) return withQueue(w);
        if (cw.broken) return readInputWait();
        if (!cw.maskSet) {
            if (!io_.setCommMask(handle_, EV_RXCHAR)) {
                cw.broken = true;
                w.pollOnly = true;
                return w;
            }
            cw.maskSet = true;
        }
        ResetEvent(cw.event);
        cw.ov = OVERLAPPED{};
        cw.ov.hEvent = cw.event;
        cw.events = 0;
        if (io_.waitCommEvent(handle_, &cw.events, &cw.ov)) {
            w.ready = true;  // a character had come already
            return w;
        }
        if (GetLastError() != ERROR_IO_PENDING) {
            cw.broken = true;
            w.pollOnly = true;
            return w;
        }
        cw.pending = true;
        return withQueue(w);
    }

private:
    // The wait on a pending one-byte read (see the top of the file).
    InputWait readInputWait() {
        InputWait w;
        collectRead();
        if (lookAhead_ || readFailure_ != ERROR_SUCCESS) {
            w.ready = true;  // the next read has it
            return w;
        }
        if (!readWait_ || readWait_->broken) {
            w.pollOnly = true;
            return w;
        }
        ReadWait& rw = *readWait_;
        if (!rw.pending) {
            // Whatever is queued already is read the ordinary way first.
            DWORD errors = 0;
            COMSTAT st{};
            if (!io_.clearCommError(handle_, &errors, &st) || st.cbInQue > 0) {
                w.ready = st.cbInQue > 0;
                w.pollOnly = !w.ready;  // the reads say why
                return w;
            }
            ResetEvent(rw.event);
            rw.ov = OVERLAPPED{};
            rw.ov.hEvent = rw.event;
            DWORD got = 0;
            if (io_.readFile(handle_, &rw.byte, 1, &got, &rw.ov)) {
                if (got == 1) {
                    lookAhead_ = rw.byte;
                    w.ready = true;
                } else {
                    rw.broken = true;  // the read timeouts hold here: it cannot wait
                    w.pollOnly = true;
                }
                return w;
            }
            const DWORD code = GetLastError();
            if (code != ERROR_IO_PENDING) {
                readFailure_ = code;
                w.ready = true;
                return w;
            }
            rw.pending = true;
        }
        w.handle = reinterpret_cast<NativeHandle>(rw.event);
        w.keepAlive = readWait_;
        return w;
    }

    // Takes the pending read's byte (or failure) once it has ended; never waits.
    void collectRead() {
        if (!readWait_ || !readWait_->pending) return;
        ReadWait& rw = *readWait_;
        DWORD got = 0;
        if (io_.getOverlappedResult(handle_, &rw.ov, &got, FALSE)) {
            rw.pending = false;
            if (got == 1)
                lookAhead_ = rw.byte;
            else
                rw.broken = true;  // ended with nothing: it does not wait here, so it is polled
            return;
        }
        const DWORD code = GetLastError();
        if (code == ERROR_IO_INCOMPLETE) return;
        rw.pending = false;
        readFailure_ = code;
    }

    // Cancels the pending read and waits for its end; a byte it brought
    // before the cancel is kept as the look-ahead.
    void endReadWait() {
        if (!readWait_ || !readWait_->pending) return;
        ReadWait& rw = *readWait_;
        io_.cancelIoEx(handle_, &rw.ov);
        DWORD got = 0;
        const bool done = io_.getOverlappedResult(handle_, &rw.ov, &got, TRUE) != FALSE;
        rw.pending = false;
        if (done && got == 1) lookAhead_ = rw.byte;
        // A failure here is our own cancel, or one the next call meets again.
    }

    // Whether the pending wait has ended; `block` waits until it has. An
    // end with an error that nobody asked for marks the wait as one this
    // driver cannot do.
    bool settle(CommWait& cw, bool block) {
        DWORD n = 0;
        const bool done = io_.getOverlappedResult(handle_, &cw.ov, &n, block ? TRUE : FALSE) != FALSE;
        if (!done && GetLastError() == ERROR_IO_INCOMPLETE) return false;
        cw.pending = false;
        if (!done && !block) cw.broken = true;
        return true;
    }

    // The wait's event, unless characters are queued already: those came
    // before the wait began and raise no event for it.
    InputWait withQueue(InputWait w) {
        DWORD errors = 0;
        COMSTAT st{};
        if (!io_.clearCommError(handle_, &errors, &st)) {
            w.pollOnly = true;  // the reads say why
            return w;
        }
        if (st.cbInQue > 0) {
            w.ready = true;
            return w;
        }
        w.handle = reinterpret_cast<NativeHandle>(commWait_->event);
        w.keepAlive = commWait_;
        return w;
    }

    void fillControlBlock(DCB& d, const PortConfig& c) const {
        d.DCBlength = kDcbLength;
        d.BaudRate = c.baudRate;
        d.fBinary = TRUE;  // the only mode Win32 drivers support
        d.fParity = c.parityCheck ? TRUE : FALSE;
        d.fOutxCtsFlow = c.ctsFlow ? TRUE : FALSE;
        d.fOutxDsrFlow = c.dsrFlow ? TRUE : FALSE;
        d.fDtrControl = c.dtr == LineControl::On          ? DTR_CONTROL_ENABLE
                        : c.dtr == LineControl::Handshake ? DTR_CONTROL_HANDSHAKE
                                                          : DTR_CONTROL_DISABLE;
        d.fDsrSensitivity = c.dsrSensitivity ? TRUE : FALSE;
        d.fTXContinueOnXoff = c.txContinueOnXoff ? TRUE : FALSE;
        d.fOutX = c.xonXoffOut ? TRUE : FALSE;
        d.fInX = c.xonXoffIn ? TRUE : FALSE;
        d.fErrorChar = c.replaceParityErrors ? TRUE : FALSE;
        d.fNull = c.discardNulls ? TRUE : FALSE;
        d.fRtsControl = rtsControl(c.rts);
        d.fAbortOnError = c.abortOnError ? TRUE : FALSE;
        // fDummy2 and wReserved1 stay as the driver gave them.
        d.wReserved = 0;
        d.XonLim = c.xonLimit;
        d.XoffLim = c.xoffLimit;
        d.ByteSize = c.dataBits;
        d.Parity = parityCode(c.parity);
        d.StopBits = stopBitsCode(c.stopBits);
        d.XonChar = static_cast<char>(c.xonChar);
        d.XoffChar = static_cast<char>(c.xoffChar);
        d.ErrorChar = static_cast<char>(c.errorChar);
        d.EofChar = static_cast<char>(c.eofChar);
        d.EvtChar = static_cast<char>(c.eventChar);
    }

    SerialStatus switchLine(DWORD function, const char* name, bool on) {
        if (io_.escapeCommFunction(handle_, function)) return {};
        const DWORD code = GetLastError();
        if (code == ERROR_NOT_SUPPORTED) return {};  // no modem lines: the control block said it already
        return fromWin32(code, false, std::string("switch ") + name + (on ? " on" : " off") + " on " + path_);
    }

    // One read or write that is complete when this returns: the Win32
    // error, or ERROR_SUCCESS; `done` says how many bytes moved either way.
    DWORD transfer(bool writing, std::uint8_t* buf, std::size_t n, DWORD& done) {
        done = 0;
        const DWORD count = static_cast<DWORD>(std::min<std::size_t>(n, MAXDWORD));
        OVERLAPPED ov{};
        ov.hEvent = ioEvent_.get();
        const BOOL started = writing ? io_.writeFile(handle_, buf, count, &done, &ov)
                                     : io_.readFile(handle_, buf, count, &done, &ov);
        if (started) return ERROR_SUCCESS;
        const DWORD code = GetLastError();
        if (code != ERROR_IO_PENDING) return code;
        if (io_.getOverlappedResult(handle_, &ov, &done, TRUE)) return ERROR_SUCCESS;
        return GetLastError();
    }

    std::string writeWhat(std::size_t written, std::size_t n) const {
        return "write " + path_ + " (" + std::to_string(written) + " of " + std::to_string(n) + " bytes)";
    }

    // The status for the call that has just failed. The arguments build no
    // text, so the thread's last error is still the call's when it is read.
    static SerialStatus failed(bool opening, const char* verb, const std::string& subject, const char* tail = "") {
        const DWORD code = GetLastError();
        return fromWin32(code, opening, verb + subject + tail);
    }

    SerialStatus notOpen(const char* what) const {
        return {SerialError::NotOpen, 0, std::string(what) + ": the device is not open"};
    }

    WinIo io_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    std::string path_;
    Event ioEvent_;
    std::shared_ptr<CommWait> commWait_;
    std::shared_ptr<ReadWait> readWait_;
    std::optional<std::uint8_t> lookAhead_;  // a byte the read wait brought, not read yet
    DWORD readFailure_ = ERROR_SUCCESS;      // how the read wait ended, for the next read
};

}  // namespace

SerialStatus fromWin32(DWORD code, bool opening, const std::string& what) {
    SerialError e = SerialError::Io;
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME: e = opening ? SerialError::NotFound : SerialError::Gone; break;
        // An exclusive port that another program holds refuses access; once
        // open, the same code is how drivers report a pulled adapter.
        case ERROR_ACCESS_DENIED: e = opening ? SerialError::Busy : SerialError::Gone; break;
        case ERROR_SHARING_VIOLATION: e = SerialError::Busy; break;
        // What USB-serial drivers return once their adapter has gone: a
        // request that failed in the device, one the driver aborted (we
        // cancel only the wait for a character, which never comes here),
        // no device behind the handle any more.
        case ERROR_GEN_FAILURE:
        case ERROR_OPERATION_ABORTED: e = opening ? SerialError::Io : SerialError::Gone; break;
        case ERROR_DEVICE_NOT_CONNECTED:
        case kErrorNoSuchDevice: e = opening ? SerialError::NotFound : SerialError::Gone; break;
        case ERROR_BAD_COMMAND:
        case ERROR_DEVICE_REMOVED:
        case ERROR_NOT_READY:     // wine: a write to a pseudo-terminal whose other end closed
        case ERROR_BROKEN_PIPE:   // wine: the same for a read
            e = SerialError::Gone;
            break;
        case ERROR_INVALID_FUNCTION:
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_PARAMETER: e = SerialError::Unsupported; break;
        case ERROR_INVALID_HANDLE: e = SerialError::NotOpen; break;
        case ERROR_SEM_TIMEOUT:
        case ERROR_TIMEOUT: e = SerialError::Timeout; break;
        default: break;
    }
    return {e, static_cast<int>(code), what + ": " + osErrorText(static_cast<int>(code)) + " (error " + std::to_string(code) + ")"};
}

const WinIo& realWinIo() {
    static const WinIo io{
        [](const char* path, DWORD access, DWORD share, DWORD creation, DWORD flags) {
            return CreateFileA(path, access, share, nullptr, creation, flags, nullptr);
        },
        [](HANDLE h) { return CloseHandle(h); },
        [](HANDLE h, DWORD rx, DWORD tx) { return SetupComm(h, rx, tx); },
        [](HANDLE h, DWORD flags) { return PurgeComm(h, flags); },
        [](HANDLE h, COMMTIMEOUTS* t) { return SetCommTimeouts(h, t); },
        [](HANDLE h, DCB* d) { return GetCommState(h, d); },
        [](HANDLE h, DCB* d) { return SetCommState(h, d); },
        [](HANDLE h, DWORD f) { return EscapeCommFunction(h, f); },
        [](HANDLE h, DWORD* errors, COMSTAT* st) { return ClearCommError(h, errors, st); },
        [](HANDLE h, DWORD mask) { return SetCommMask(h, mask); },
        [](HANDLE h, DWORD* events, OVERLAPPED* ov) { return WaitCommEvent(h, events, ov); },
        [](HANDLE h, void* buf, DWORD n, DWORD* got, OVERLAPPED* ov) { return ReadFile(h, buf, n, got, ov); },
        [](HANDLE h, const void* buf, DWORD n, DWORD* written, OVERLAPPED* ov) {
            return WriteFile(h, buf, n, written, ov);
        },
        [](HANDLE h, OVERLAPPED* ov, DWORD* n, BOOL wait) { return GetOverlappedResult(h, ov, n, wait); },
        [](HANDLE h, OVERLAPPED* ov) { return CancelIoEx(h, ov); },
    };
    return io;
}

std::unique_ptr<SerialDevice> makeWinSerialDevice(WinIo io) { return std::make_unique<WinSerialDevice>(std::move(io)); }

}  // namespace platform::win

namespace platform {

std::unique_ptr<SerialDevice> makeSystemSerialDevice() { return withPortLock(win::makeWinSerialDevice(win::realWinIo())); }

}  // namespace platform
