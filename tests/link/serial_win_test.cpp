// The Win32 serial device on a scripted table of Win32 calls: what the link
// asks for reaches the driver as the classic control block, and every
// failure a driver (or wine) gives means what it means to the link.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "link/serialLink.h"
#include "platform/tick.h"
#include "platform/timer.h"
#include "platform/portLock.h"
#include "platform/portSurvey.h"
#include "platform/win/winIo.h"

namespace {

using platform::SerialError;

// A driver that records every call and fails the ones a test names.
struct FakeDriver {
    // Just a token: the fake calls ignore the handle they are given, so it needs to differ from
    // INVALID_HANDLE_VALUE and nothing more.
    const HANDLE handle = reinterpret_cast<HANDLE>(0x4C);
    std::string openedPath;
    // The share mode starts at a value no test expects, so finding 0 later proves that the device
    // passed 0 itself.
    DWORD access = 0, share = 0xFFFF, creation = 0, flags = 0;
    int opens = 0, closes = 0;
    DWORD rxSize = 0, txSize = 0, purgeFlags = 0;
    std::vector<COMMTIMEOUTS> timeouts;
    std::vector<DCB> states;
    std::vector<DWORD> escapes;
    COMSTAT status{};
    std::vector<std::uint8_t> written;
    DWORD acceptPerWrite = MAXDWORD;  // bytes a write takes before its timeout
    bool writesPend = false;          // writes complete through GetOverlappedResult
    bool readsPend = false;
    DWORD pendingResult = ERROR_SUCCESS;  // how a pending transfer ends
    DCB driverState{};                    // what GetCommState gives; SetCommState sets it
    DWORD rateTaken = 0;                  // not 0: the rate the driver puts in place of any
    // Looked up at the moment of the call, so a test can open the port first and break a call
    // afterwards. An entry keeps failing its call until it is erased.
    std::map<std::string, DWORD> failures;  // call name -> last error

    // Seeds the control block with values the device must treat differently. The rate of 1200 and
    // the 7 in wReserved have to be replaced, while fDummy2 and wReserved1 have to survive, which
    // shows whether the device starts from the driver's block or from a blank one.
    FakeDriver() {
        driverState.DCBlength = sizeof(DCB);
        driverState.BaudRate = 1200;
        driverState.fDummy2 = 0x1FFFF;  // the driver's own bits stay
        driverState.wReserved1 = 0x5A5A;
        driverState.wReserved = 7;
    }

    // Answers whether the named call is to fail and, if so, sets the last error first, so the
    // device finds the code where a real call would leave it.
    bool failing(const char* call) {
        const auto f = failures.find(call);
        if (f == failures.end()) return false;
        SetLastError(f->second);
        return true;
    }

    // Builds the table of calls. The lambdas hold a pointer to this driver, so the driver must
    // outlive the device made from it; the tests declare it first for that reason.
    platform::win::WinIo io() {
        platform::win::WinIo w;
        w.createFile = [this](const char* path, DWORD a, DWORD s, DWORD c, DWORD f) {
            openedPath = path;
            access = a, share = s, creation = c, flags = f;
            if (failing("CreateFile")) return INVALID_HANDLE_VALUE;
            ++opens;
            return handle;
        };
        w.closeHandle = [this](HANDLE) { return ++closes, TRUE; };
        w.setupComm = [this](HANDLE, DWORD rx, DWORD tx) {
            rxSize = rx, txSize = tx;
            return failing("SetupComm") ? FALSE : TRUE;
        };
        w.purgeComm = [this](HANDLE, DWORD f) {
            purgeFlags = f;
            // Kept in the same log as the end of the one-byte read, so that a test can check which
            // of the two came first.
            calls.push_back("purge");
            return failing("PurgeComm") ? FALSE : TRUE;
        };
        w.setCommTimeouts = [this](HANDLE, COMMTIMEOUTS* t) {
            if (failing("SetCommTimeouts")) return FALSE;
            timeouts.push_back(*t);
            return TRUE;
        };
        w.getCommState = [this](HANDLE, DCB* d) {
            // The block must announce its own size before the call, as Win32 asks. A device that
            // leaves DCBlength unset gets a failure here instead of a block that merely looks
            // right.
            if (d->DCBlength != 28) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            if (failing("GetCommState")) return FALSE;
            *d = driverState;
            return TRUE;
        };
        w.setCommState = [this](HANDLE, DCB* d) {
            if (failing("SetCommState")) return FALSE;
            // Two copies with different jobs: states keeps what the device asked for, and
            // driverState is what it will read back. With rateTaken set the two disagree, although
            // the call reports success.
            states.push_back(*d);
            driverState = *d;
            if (rateTaken != 0) driverState.BaudRate = rateTaken;
            return TRUE;
        };
        w.escapeCommFunction = [this](HANDLE, DWORD f) {
            escapes.push_back(f);
            return failing("EscapeCommFunction") ? FALSE : TRUE;
        };
        w.clearCommError = [this](HANDLE, DWORD* errors, COMSTAT* st) {
            if (failing("ClearCommError")) return FALSE;
            *errors = 0;
            *st = status;
            return TRUE;
        };
        w.setCommMask = [this](HANDLE, DWORD mask) {
            masks.push_back(mask);
            return TRUE;
        };
        // A wait that is not refused goes pending and stays so until the test ends it. The two
        // pointers are kept because the result arrives later: endCommWait writes the event through
        // one and signals through the other, so both must stay valid while the wait is out.
        w.waitCommEvent = [this](HANDLE, DWORD* events, OVERLAPPED* ov) {
            ++commWaits;
            if (failing("WaitCommEvent")) return FALSE;
            commOv = ov;
            commEvents = events;
            commWait = CommWaitState::Pending;
            SetLastError(ERROR_IO_PENDING);
            return FALSE;
        };
        w.readFile = [this](HANDLE, void* buf, DWORD n, DWORD* got, OVERLAPPED* ov) {
            ++reads;
            if (failing("ReadFile")) return FALSE;
            if (readsWait && n == 1 && status.cbInQue == 0) {  // wine: the read waits for its byte
                // The state holds one read at a time. A second one begun before the first was
                // collected would overwrite readOv and readBuf, and the bytes could end up in the
                // wrong order.
                EXPECT_NE(readWait, ReadWaitState::Pending) << "one read at a time";
                readWait = ReadWaitState::Pending;
                readOv = ov;
                readBuf = static_cast<std::uint8_t*>(buf);
                SetLastError(ERROR_IO_PENDING);
                return FALSE;
            }
            const DWORD take = std::min<DWORD>(n, status.cbInQue);
            // The bytes are numbered from 0xA0 within one read, so three queued bytes come out as
            // A0, A1, A2. The numbering starts again at the next read.
            for (DWORD i = 0; i < take; ++i) static_cast<std::uint8_t*>(buf)[i] = static_cast<std::uint8_t>(0xA0 + i);
            status.cbInQue -= take;
            // The data is in the buffer already, but the count is held back for
            // GetOverlappedResult. A device that trusted the count from ReadFile would miss it.
            if (readsPend) {
                pendingCount = take;
                SetLastError(ERROR_IO_PENDING);
                return FALSE;
            }
            *got = take;
            return TRUE;
        };
        w.writeFile = [this](HANDLE, const void* buf, DWORD n, DWORD* done, OVERLAPPED*) {
            if (failing("WriteFile")) return FALSE;
            // A limit below n shortens the write without an error, which is how a driver's write
            // timeout looks from outside: success with fewer bytes than asked.
            const DWORD take = std::min(n, acceptPerWrite);
            const auto* b = static_cast<const std::uint8_t*>(buf);
            written.insert(written.end(), b, b + take);
            if (writesPend) {
                pendingCount = take;
                SetLastError(ERROR_IO_PENDING);
                return FALSE;
            }
            *done = take;
            return TRUE;
        };
        w.getOverlappedResult = [this](HANDLE, OVERLAPPED* ov, DWORD* n, BOOL wait) {
            // Tells the operations apart by their OVERLAPPED pointer. The two long-lived waits
            // have states of their own; what is left is an ordinary transfer, and for that the
            // device must block until it is done, because the caller's buffer is in use until
            // then.
            if (ov == commOv) return commWaitResult(n, wait);
            if (ov == readOv && readWait != ReadWaitState::None) return readWaitResult(n, wait);
            EXPECT_TRUE(wait) << "a transfer is complete when the call returns";
            *n = pendingCount;
            if (pendingResult != ERROR_SUCCESS) {
                SetLastError(pendingResult);
                return FALSE;
            }
            return TRUE;
        };
        w.cancelIoEx = [this](HANDLE, OVERLAPPED* ov) {
            // A cancel touches an operation that is still pending. One that has finished keeps its
            // result, so a byte that arrived just before the cancel can still be collected. The
            // cancelled state has to be collected too, through getOverlappedResult.
            if (ov == readOv && readWait == ReadWaitState::Pending) {
                readWait = ReadWaitState::Cancelled;
                calls.push_back("cancel read");
            }
            if (ov == commOv && commWait == CommWaitState::Pending) {
                commWait = CommWaitState::Cancelled;
                ++cancels;
            }
            return TRUE;
        };
        return w;
    }

    // The outstanding wait for a received character, ended by the test.
    enum class CommWaitState { None, Pending, Received, Failed, Cancelled };
    CommWaitState commWait = CommWaitState::None;
    DWORD commWaitError = ERROR_SUCCESS;  // for Failed
    OVERLAPPED* commOv = nullptr;
    DWORD* commEvents = nullptr;
    int commWaits = 0, cancels = 0;
    std::vector<DWORD> masks;

    // Ends the outstanding wait as the driver would. The state is stored before the event is set,
    // so whoever the event wakes finds the result ready. A wait must have been begun, since both
    // saved pointers are used.
    void endCommWait(CommWaitState how, DWORD error = ERROR_SUCCESS) {
        commWait = how;
        commWaitError = error;
        if (how == CommWaitState::Received) *commEvents = EV_RXCHAR;
        SetEvent(commOv->hEvent);
    }

    // Reports how the wait stands without changing it, so asking twice gives the same answer until
    // a new wait begins. Blocking on a pending wait fails the test here, where a real driver would
    // leave the heartbeat stuck.
    BOOL commWaitResult(DWORD* n, BOOL wait) {
        *n = 0;
        switch (commWait) {
            case CommWaitState::Pending:
                EXPECT_FALSE(wait) << "nothing blocks on a wait nobody ended";
                SetLastError(ERROR_IO_INCOMPLETE);
                return FALSE;
            case CommWaitState::Received: *n = sizeof(DWORD); return TRUE;
            case CommWaitState::Failed: SetLastError(commWaitError); return FALSE;
            case CommWaitState::Cancelled: SetLastError(ERROR_OPERATION_ABORTED); return FALSE;
            case CommWaitState::None: break;
        }
        ADD_FAILURE() << "no wait was begun";
        return FALSE;
    }

    DWORD pendingCount = 0;

    // Wine's way with an overlapped one-byte read on a pseudo-terminal: it
    // stays pending until a byte comes, whatever the read timeouts say.
    enum class ReadWaitState { None, Pending, Done, Empty, Failed, Cancelled, Collected };
    bool readsWait = false;
    // Moves from None to Pending when the read is issued, then to Done, Empty, Failed or
    // Cancelled, and to Collected once the device has fetched the result. From Collected a new
    // read may begin.
    ReadWaitState readWait = ReadWaitState::None;
    DWORD readWaitError = ERROR_SUCCESS;
    OVERLAPPED* readOv = nullptr;
    std::uint8_t* readBuf = nullptr;
    int reads = 0;
    std::vector<std::string> calls;

    // Writes into the buffer the device passed to ReadFile, as a driver does after the call has
    // returned. That memory and the OVERLAPPED must therefore stay in place for as long as the
    // read is out.
    void deliver(std::uint8_t byte) {
        ASSERT_EQ(readWait, ReadWaitState::Pending);
        *readBuf = byte;
        readWait = ReadWaitState::Done;
        SetEvent(readOv->hEvent);
    }
    // Ends the read successfully with a count of 0, the case a device could mistake for a byte of
    // value 0 if it looked at the buffer and not at the count.
    void endReadEmpty() {
        ASSERT_EQ(readWait, ReadWaitState::Pending);
        readWait = ReadWaitState::Empty;
        SetEvent(readOv->hEvent);
    }
    void failRead(DWORD error) {
        ASSERT_EQ(readWait, ReadWaitState::Pending);
        readWait = ReadWaitState::Failed;
        readWaitError = error;
        SetEvent(readOv->hEvent);
    }
    // An ending can be collected once; asking again falls through to the failure at the bottom.
    // For a cancelled read the log entry is made here and not at the cancel, so it proves that the
    // device waited for the read to be over before it went on.
    BOOL readWaitResult(DWORD* n, BOOL wait) {
        *n = 0;
        switch (readWait) {
            case ReadWaitState::Pending:
                EXPECT_FALSE(wait) << "nothing blocks on a read nobody ended";
                SetLastError(ERROR_IO_INCOMPLETE);
                return FALSE;
            case ReadWaitState::Done:
                readWait = ReadWaitState::Collected;
                *n = 1;
                return TRUE;
            case ReadWaitState::Empty:
                readWait = ReadWaitState::Collected;
                return TRUE;
            case ReadWaitState::Failed:
                readWait = ReadWaitState::Collected;
                SetLastError(readWaitError);
                return FALSE;
            case ReadWaitState::Cancelled:
                readWait = ReadWaitState::Collected;
                calls.push_back("read ended");
                SetLastError(ERROR_OPERATION_ABORTED);
                return FALSE;
            default: break;
        }
        ADD_FAILURE() << "no read is out";
        return FALSE;
    }
};

struct WinSerial : ::testing::Test {
    platform::ManualClock clock{5000};
    platform::ScopedClock use{clock};
    platform::RunLoop loop;
    FakeDriver driver;
    comm::SerialLink comm{&loop};

    WinSerial() {
        // The map is empty, so the port number takes its default path: 12 becomes \\.\COM12. The
        // factory ignores the string it gets and returns a device on the fake driver, which
        // records the path at CreateFile.
        comm.setPortOpener(mappedPortOpener(PortMap{}, [this](const std::string&) {
            return platform::win::makeWinSerialDevice(driver.io());
        }));
    }
};

TEST_F(WinSerial, OpenTakesThePortAloneAndWritesTheWholeControlBlock) {
    ASSERT_TRUE(comm.open(12, "9600,N,8,1")) << comm.lastError().detail;
    EXPECT_EQ(driver.openedPath, "\\\\.\\COM12");
    EXPECT_EQ(driver.access, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(driver.share, 0u);  // exclusive
    EXPECT_EQ(driver.creation, static_cast<DWORD>(OPEN_EXISTING));
    EXPECT_EQ(driver.flags, static_cast<DWORD>(FILE_FLAG_OVERLAPPED));
    EXPECT_EQ(driver.rxSize, 32000u);
    EXPECT_EQ(driver.txSize, 1024u);
    EXPECT_EQ(driver.purgeFlags, 0x0Fu);

    ASSERT_EQ(driver.timeouts.size(), 1u);
    const COMMTIMEOUTS& t = driver.timeouts[0];
    // The largest interval together with two zero totals is the Win32 way to ask for reads that
    // return at once with what is queued, empty or not.
    EXPECT_EQ(t.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 0u);
    // From the baud rate by integer division: 100000 / 9600 = 10 ms a byte, with 3000 ms on top
    // for the whole write.
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 10u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 3000u);

    ASSERT_EQ(driver.states.size(), 1u);
    const DCB& d = driver.states[0];
    EXPECT_EQ(d.DCBlength, 28u);
    EXPECT_EQ(d.BaudRate, 9600u);
    EXPECT_EQ(d.fBinary, 1u);
    EXPECT_EQ(d.fParity, 0u);
    EXPECT_EQ(d.fOutxCtsFlow, 0u);
    EXPECT_EQ(d.fOutxDsrFlow, 0u);
    EXPECT_EQ(d.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    EXPECT_EQ(d.fDsrSensitivity, 0u);
    EXPECT_EQ(d.fTXContinueOnXoff, 1u);
    EXPECT_EQ(d.fOutX, 0u);
    EXPECT_EQ(d.fInX, 0u);
    EXPECT_EQ(d.fErrorChar, 0u);
    EXPECT_EQ(d.fNull, 0u);
    EXPECT_EQ(d.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
    EXPECT_EQ(d.fAbortOnError, 0u);
    EXPECT_EQ(d.fDummy2, 0x1FFFFu);    // the driver's
    EXPECT_EQ(d.wReserved1, 0x5A5A);  // the driver's
    // The driver handed over 7 here. Win32 wants this field to be 0, so unlike the two fields
    // above it must not be carried through.
    EXPECT_EQ(d.wReserved, 0);
    // Against the receive queue of 32000 bytes requested above, these limits are one half and one
    // quarter: 16000 and, counted as the free space left, 24000 would leave a quarter used.
    EXPECT_EQ(d.XonLim, 16000);
    EXPECT_EQ(d.XoffLim, 24000);
    EXPECT_EQ(d.ByteSize, 8);
    EXPECT_EQ(d.Parity, NOPARITY);
    EXPECT_EQ(d.StopBits, ONESTOPBIT);
    // The control block holds these as plain char, which is signed on common compilers. Without
    // the cast a value such as 0xFD would compare as a negative number and fail.
    EXPECT_EQ(static_cast<std::uint8_t>(d.XonChar), 0x11);
    EXPECT_EQ(static_cast<std::uint8_t>(d.XoffChar), 0x13);
    EXPECT_EQ(static_cast<std::uint8_t>(d.ErrorChar), 0x3F);
    EXPECT_EQ(static_cast<std::uint8_t>(d.EofChar), 0xFD);
    EXPECT_EQ(static_cast<std::uint8_t>(d.EvtChar), 0xFE);
    // The lines once more, directly: RTS on, DTR off.
    EXPECT_EQ(driver.escapes, (std::vector<DWORD>{SETRTS, CLRDTR}));
}

TEST_F(WinSerial, EverySetterAppliesTheWholeStateAgain) {
    ASSERT_TRUE(comm.open(1, "9600,N,8,1"));
    driver.escapes.clear();
    ASSERT_TRUE(comm.setBaud(38400));
    // 100000 / 38400 is 2.6, and integer division makes it 2 ms a byte, so the timeouts have to be
    // written again whenever the rate changes.
    EXPECT_EQ(driver.timeouts.back().WriteTotalTimeoutMultiplier, 2u);
    EXPECT_EQ(driver.states.back().BaudRate, 38400u);
    ASSERT_TRUE(comm.setDtr(1));
    ASSERT_TRUE(comm.setRts(0));
    EXPECT_EQ(driver.states.back().fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
    EXPECT_EQ(driver.states.back().fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
    // One pair per setter, RTS before DTR: the new rate repeats on and off, setDtr(1) gives on and
    // on, setRts(0) gives off and on. A setter that sent just its own line would leave three or
    // fewer entries. Together with the open this makes four control blocks.
    EXPECT_EQ(driver.escapes, (std::vector<DWORD>{SETRTS, CLRDTR, SETRTS, SETDTR, CLRRTS, SETDTR}));
    EXPECT_EQ(driver.states.size(), 4u);
}

TEST_F(WinSerial, APortWithoutModemLinesStillOpens) {
    // A pseudo-terminal under wine, or a virtual port: the control block
    // carried the lines, the direct switch is refused as not supported.
    driver.failures["EscapeCommFunction"] = ERROR_NOT_SUPPORTED;
    ASSERT_TRUE(comm.open(1, "9600,N,8,1")) << comm.lastError().detail;
    EXPECT_TRUE(comm.setRts(1));
    EXPECT_TRUE(comm.setDtr(1));

    // Any other refusal is a failed line switch.
    comm.close();
    driver.failures["EscapeCommFunction"] = ERROR_IO_DEVICE;
    // The refusal comes after the port was opened and the control block written, so the open has
    // to be undone. The error stays readable on the closed link and names the line that would not
    // switch.
    EXPECT_FALSE(comm.open(1, "9600,N,8,1"));
    EXPECT_FALSE(comm.isOpen());
    EXPECT_EQ(comm.lastError().error, SerialError::Io);
    EXPECT_EQ(comm.lastError().osError, ERROR_IO_DEVICE);
    EXPECT_NE(comm.lastError().detail.find("switch RTS on"), std::string::npos) << comm.lastError().detail;
}

// The call is normally a key of the driver's failure table. The names "pending read" and "pending
// write" match no fake call; the test turns them into transfers that go pending and then end with
// the code.
struct FailureCase {
    const char* call;
    DWORD code;
    SerialError expected;
};

// GoogleTest finds this by the argument's type and uses it in its messages, where it would
// otherwise print the bytes of the structure.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.call << " fails with " << c.code; }

// "CreateFile_2", "pending_read_1167": the call and the system's code.
std::string failureName(const ::testing::TestParamInfo<FailureCase>& info) {
    // GoogleTest accepts letters, digits and underscores in these names and wants them unique
    // within a suite. So the space in "pending read" is replaced, and the code is added because
    // the same call appears with several codes.
    std::string name;
    for (const char* c = info.param.call; *c; ++c) name += *c == ' ' ? '_' : *c;
    return name + "_" + std::to_string(info.param.code);
}

class WinSerialFailure : public ::testing::TestWithParam<FailureCase> {};

// Each failure at open leaves the port closed and names its cause; each
// failure once open names it too, and a pulled cable is Gone whatever
// the driver calls it.
TEST_P(WinSerialFailure, MeansWhatItMeansToTheLink) {
    const FailureCase& c = GetParam();
    FakeDriver driver;
    auto dev = platform::win::makeWinSerialDevice(driver.io());
    // These two failures must be in place before the open. The others are set after it, so that
    // the open succeeds and the fault hits the one operation under test.
    const bool atOpen = std::string(c.call) == "CreateFile" || std::string(c.call) == "GetCommState";
    if (atOpen) driver.failures[c.call] = c.code;

    platform::SerialStatus s = dev->open("\\\\.\\COM3");
    if (!atOpen) {
        ASSERT_TRUE(s.ok()) << s.detail;
        driver.failures[c.call] = c.code;
        if (std::string(c.call) == "SetCommState" || std::string(c.call) == "EscapeCommFunction") {
            s = dev->apply(platform::PortConfig{});
        } else if (std::string(c.call) == "ReadFile") {
            std::uint8_t buf[4];
            // Starts at a count no 4 byte read can give, so a read that fails without setting it
            // is caught.
            std::size_t got = 99;
            s = dev->read(buf, sizeof buf, got);
            EXPECT_EQ(got, 0u);
        } else if (std::string(c.call) == "ClearCommError") {
            platform::QueueCounts counts;
            s = dev->queueCounts(counts);
        } else if (std::string(c.call) == "WriteFile" || std::string(c.call) == "pending write") {
            if (std::string(c.call) == "pending write") {
                driver.failures.erase(c.call);
                driver.writesPend = true;
                driver.pendingResult = c.code;
            }
            const std::uint8_t bytes[4] = {1, 2, 3, 4};
            std::size_t written = 99;
            s = dev->write(bytes, sizeof bytes, written);
        } else if (std::string(c.call) == "pending read") {
            driver.failures.erase(c.call);
            driver.readsPend = true;
            driver.pendingResult = c.code;
            std::uint8_t buf[4];
            std::size_t got = 99;
            s = dev->read(buf, sizeof buf, got);
            EXPECT_EQ(got, 0u);
        }
    }
    EXPECT_EQ(s.error, c.expected) << c.call << " " << c.code << ": " << s.detail;
    // The system's own number has to survive the translation, in osError and in the text, since
    // several codes end in the same SerialError.
    EXPECT_EQ(s.osError, static_cast<int>(c.code));
    EXPECT_NE(s.detail.find("(error " + std::to_string(c.code) + ")"), std::string::npos) << s.detail;
    EXPECT_EQ(dev->isOpen(), !atOpen);
    // GetCommState fails when the handle already exists, so the device must close it: one close. A
    // failed CreateFile leaves nothing to close, and in the remaining cases the port is still open
    // at this point.
    EXPECT_EQ(driver.closes, std::string(c.call) == "GetCommState" ? 1 : 0);
}

// The meaning depends on the call as well as on the code: ERROR_ACCESS_DENIED from CreateFile is
// Busy, while from ClearCommError, on a port that is already open, it is Gone.
INSTANTIATE_TEST_SUITE_P(
    Table, WinSerialFailure,
    ::testing::Values(FailureCase{"CreateFile", ERROR_FILE_NOT_FOUND, SerialError::NotFound},
                      FailureCase{"CreateFile", ERROR_ACCESS_DENIED, SerialError::Busy},  // another program holds it
                      FailureCase{"CreateFile", ERROR_SHARING_VIOLATION, SerialError::Busy},
                      FailureCase{"GetCommState", ERROR_INVALID_FUNCTION, SerialError::Unsupported},  // a plain file
                      FailureCase{"SetCommState", ERROR_INVALID_PARAMETER, SerialError::Unsupported},
                      FailureCase{"ClearCommError", ERROR_BAD_COMMAND, SerialError::Gone},
                      FailureCase{"ClearCommError", ERROR_ACCESS_DENIED, SerialError::Gone},
                      FailureCase{"ClearCommError", ERROR_DEVICE_REMOVED, SerialError::Gone},
                      FailureCase{"WriteFile", ERROR_NOT_READY, SerialError::Gone},  // wine: the pty's other end closed
                      FailureCase{"pending write", ERROR_DEVICE_REMOVED, SerialError::Gone},
                      FailureCase{"pending read", ERROR_BROKEN_PIPE, SerialError::Gone}),  // wine, overlapped read
    failureName);

// What USB-serial drivers say after a surprise removal, in each kind of
// step: waiting for the radio's byte, writing, moving the lines.
std::vector<FailureCase> unplugCases() {
    // Crosses five codes with five calls, 25 cases in all, and expects Gone from each. Drivers do
    // not agree on one code for a removal, so no single step may rely on a particular one.
    std::vector<FailureCase> cases;
    for (const DWORD code : {DWORD{ERROR_GEN_FAILURE}, DWORD{ERROR_OPERATION_ABORTED}, DWORD{ERROR_DEVICE_NOT_CONNECTED},
                             platform::win::kErrorNoSuchDevice, DWORD{ERROR_DEVICE_REMOVED}})
        for (const char* call : {"ReadFile", "pending read", "WriteFile", "pending write", "EscapeCommFunction"})
            cases.push_back({call, code, SerialError::Gone});
    return cases;
}
INSTANTIATE_TEST_SUITE_P(Unplugged, WinSerialFailure, ::testing::ValuesIn(unplugCases()), failureName);

TEST_F(WinSerial, ARateTheDriverChangedIsRefused) {
    // SetCommState reports success here, so the change is visible only when the device reads the
    // block back and compares. The message has to give both rates, the one asked for and the one
    // set.
    driver.rateTaken = 38461;  // what a divider near 38400 gives on some adapters
    EXPECT_FALSE(comm.open(12, "38400,N,8,1"));
    EXPECT_NE(comm.lastError().detail.find("did not take the baud rate (38400 asked, 38461 set)"), std::string::npos)
        << comm.lastError().detail;
    driver.rateTaken = 0;
    EXPECT_TRUE(comm.open(12, "38400,N,8,1")) << comm.lastError().detail;
}

TEST_F(WinSerial, ABusyPortFailsTheOpenWithItsCause) {
    driver.failures["CreateFile"] = ERROR_ACCESS_DENIED;
    EXPECT_FALSE(comm.open(4, "9600,N,8,1"));
    EXPECT_FALSE(comm.isOpen());
    EXPECT_EQ(comm.lastError().error, SerialError::Busy);
    // The message must carry the path as it was opened, so that the user can see which port is
    // taken.
    EXPECT_NE(comm.lastError().detail.find("open \\\\.\\COM4"), std::string::npos) << comm.lastError().detail;
    EXPECT_EQ(driver.closes, 0);  // nothing was opened
}

// The tool's own lock comes before CreateFile: a second copy of this tool
// on the port (here a second device in this process) never opens it and
// hears who holds it; the port's survey names the holder too.
TEST_F(WinSerial, AnotherCopyIsStoppedBeforeTheOpenAndToldWhoHoldsThePort) {
    FakeDriver other;
    int opens = 0;
    platform::win::WinIo counting = other.io();
    auto create = counting.createFile;
    counting.createFile = [&, create](const char* path, DWORD a, DWORD s, DWORD c, DWORD f) {
        return ++opens, create(path, a, s, c, f);
    };
    // A number no other test uses: the mutex is the session's, across test programs.
    const std::string port = "\\\\.\\COM223";
    auto first = platform::withPortLock(platform::win::makeWinSerialDevice(driver.io()));
    ASSERT_TRUE(first->open(port).ok());
    auto second = platform::withPortLock(platform::win::makeWinSerialDevice(counting));
    const std::string holder =
        "test_link.exe (process " + std::to_string(GetCurrentProcessId()) + "), another copy of this tool";
    for (const std::string& name : {port, std::string("\\\\.\\com223")}) {
        const platform::SerialStatus s = second->open(name);
        EXPECT_EQ(s.error, SerialError::Busy);
        EXPECT_EQ(s.detail, "open " + name + ": held by " + holder);
    }
    EXPECT_EQ(opens, 0);
    const platform::HolderScan scan = platform::systemPortSurvey().holders(port);
    ASSERT_EQ(scan.holders.size(), 1u);
    EXPECT_EQ(scan.holders[0].pid, static_cast<long>(GetCurrentProcessId()));
    EXPECT_EQ(scan.holders[0].program, "test_link.exe");

    first->close();
    EXPECT_TRUE(platform::systemPortSurvey().holders(port).holders.empty());
    EXPECT_TRUE(second->open(port).ok());
    EXPECT_EQ(opens, 1);
}

TEST(WinSerialTransfer, WritesAndReadsCompleteBeforeTheyReturn) {
    FakeDriver driver;
    auto dev = platform::win::makeWinSerialDevice(driver.io());
    ASSERT_TRUE(dev->open("\\\\.\\COM1").ok());
    const std::vector<std::uint8_t> bytes(300, 0x5A);
    std::size_t written = 0;

    driver.writesPend = true;
    EXPECT_TRUE(dev->write(bytes.data(), bytes.size(), written).ok());
    EXPECT_EQ(written, 300u);

    // The driver's total timeout ends a write short without an error.
    driver.acceptPerWrite = 100;
    // The driver accepts 100 of 300 bytes and reports success, so the device has to compare the
    // counts itself and turn the shortfall into Timeout, with the 100 bytes still reported.
    const platform::SerialStatus s = dev->write(bytes.data(), bytes.size(), written);
    EXPECT_EQ(s.error, SerialError::Timeout) << s.detail;
    EXPECT_EQ(written, 100u);

    driver.status.cbInQue = 3;
    driver.status.cbOutQue = 17;
    platform::QueueCounts counts;
    ASSERT_TRUE(dev->queueCounts(counts).ok());
    EXPECT_EQ(counts.rx, 3u);
    EXPECT_EQ(counts.tx, 17u);
    std::uint8_t buf[16] = {};
    std::size_t got = 0;
    // The read goes pending and its count of 3 comes from the overlapped result. Asked for 16
    // bytes, the device must not wait for the remaining 13.
    driver.readsPend = true;
    ASSERT_TRUE(dev->read(buf, sizeof buf, got).ok());
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(buf[2], 0xA2);
    // Nothing waiting: a read of 0 bytes that returns at once.
    ASSERT_TRUE(dev->read(buf, 0, got).ok());
    EXPECT_EQ(got, 0u);

    dev->close();
    EXPECT_EQ(driver.closes, 1);
    EXPECT_EQ(dev->write(bytes.data(), 1, written).error, SerialError::NotOpen);
}

// --- the heartbeat's wait for the radio's byte ---------------------------

bool signalled(platform::NativeHandle h) { return WaitForSingleObject(reinterpret_cast<HANDLE>(h), 0) == WAIT_OBJECT_0; }

TEST(WinSerialWait, OneWaitForAReceivedCharacterStaysArmedUntilItEnds) {
    FakeDriver driver;
    auto dev = platform::win::makeWinSerialDevice(driver.io());
    ASSERT_TRUE(dev->open("\\\\.\\COM1").ok());

    // The first call sets the event mask and starts the wait; the handle is the event that the
    // driver will set. keepAlive is what holds that event open for whoever is waiting, even if the
    // port closes meanwhile.
    const platform::InputWait first = dev->prepareInputWait();
    EXPECT_EQ(driver.masks, std::vector<DWORD>{EV_RXCHAR});
    EXPECT_EQ(driver.commWaits, 1);
    ASSERT_NE(first.handle, platform::kNoHandle);
    EXPECT_FALSE(first.ready || first.pollOnly);
    EXPECT_TRUE(first.keepAlive);
    EXPECT_FALSE(signalled(first.handle));

    // Asked again while nothing came: the same wait, not a second one.
    EXPECT_EQ(dev->prepareInputWait().handle, first.handle);
    EXPECT_EQ(driver.commWaits, 1);

    // Bytes queued before the wait began raise no event: the queue says so.
    driver.status.cbInQue = 2;
    // The wait stays armed while the queue already holds bytes, so readiness comes from the count
    // and not from the event. Without this look those two bytes would lie unread until another one
    // arrived.
    EXPECT_TRUE(dev->prepareInputWait().ready);
    driver.status.cbInQue = 0;

    // The radio's byte ends the wait; the next one is armed afresh.
    driver.endCommWait(FakeDriver::CommWaitState::Received);
    EXPECT_TRUE(signalled(first.handle));
    // This call collects the finished wait and begins another. The event must be clear again by
    // then, or the next wait would return at once without a byte.
    const platform::InputWait next = dev->prepareInputWait();
    EXPECT_EQ(driver.commWaits, 2);
    EXPECT_FALSE(signalled(next.handle));
    EXPECT_EQ(driver.masks.size(), 1u);  // the mask is set once per open
}

TEST(WinSerialWait, ADriverThatCannotWaitIsPolled) {
    // Wine ends every such wait on a pseudo-terminal at once, cancelled.
    FakeDriver driver;
    auto dev = platform::win::makeWinSerialDevice(driver.io());
    ASSERT_TRUE(dev->open("\\\\.\\COM1").ok());
    ASSERT_NE(dev->prepareInputWait().handle, platform::kNoHandle);
    // The wait looked properly begun, and the refusal shows only in how it ends. The device then
    // tries a one-byte read instead; this driver lets such a read end at once and empty, so
    // polling is what remains.
    driver.endCommWait(FakeDriver::CommWaitState::Failed, ERROR_OPERATION_ABORTED);
    EXPECT_TRUE(dev->prepareInputWait().pollOnly);
    EXPECT_TRUE(dev->prepareInputWait().pollOnly);
    EXPECT_EQ(driver.commWaits, 1);  // not tried again on this open

    // A driver that refuses the wait outright, the same.
    dev->close();
    driver.failures["WaitCommEvent"] = ERROR_INVALID_PARAMETER;
    ASSERT_TRUE(dev->open("\\\\.\\COM1").ok());
    EXPECT_TRUE(dev->prepareInputWait().pollOnly);
    EXPECT_TRUE(dev->prepareInputWait().pollOnly);
    // The fake counts a wait before it refuses it, so the total is one from each open. The second
    // comes about because reopening forgets the earlier verdict: another device may answer to the
    // same name.
    EXPECT_EQ(driver.commWaits, 2);

    // A queue that cannot be counted (a pulled cable): polled, so that the
    // reads report it.
    dev->close();
    driver.failures.clear();
    ASSERT_TRUE(dev->open("\\\\.\\COM1").ok());
    driver.failures["ClearCommError"] = ERROR_DEVICE_REMOVED;
    EXPECT_TRUE(dev->prepareInputWait().pollOnly);
}

TEST(WinSerialWait, ClosingEndsTheWaitAndWakesWhoeverHoldsIt) {
    FakeDriver driver;
    auto dev = platform::win::makeWinSerialDevice(driver.io());
    ASSERT_TRUE(dev->open("\\\\.\\COM1").ok());
    const platform::InputWait held = dev->prepareInputWait();
    ASSERT_NE(held.handle, platform::kNoHandle);
    // Closing has to cancel the pending wait, because the driver would otherwise still hold
    // pointers to the device's OVERLAPPED and event mask.
    dev->close();
    EXPECT_EQ(driver.cancels, 1);
    EXPECT_EQ(driver.closes, 1);
    EXPECT_TRUE(dev->prepareInputWait().pollOnly);
    // With the device destroyed, the copy in held is what still keeps the event. A waiter in
    // another thread can thus finish its wait on a valid handle.
    dev.reset();
    // The waiter's event is still there, and set: it looks again.
    EXPECT_TRUE(signalled(held.handle));
}

// --- under wine: the wait on a pending one-byte read ----------------------

struct WineRead : ::testing::Test {
    // Declared before dev, so it is built first and destroyed last: the device closes through the
    // driver's calls.
    FakeDriver driver;
    std::unique_ptr<platform::SerialDevice> dev = platform::win::makeWinSerialDevice(driver.io());

    // Open, and the comm event refused as wine refuses it.
    void SetUp() override {
        driver.readsWait = true;
        ASSERT_TRUE(dev->open("\\\\.\\COM1").ok());
        // This first wait goes through the comm event. Ending it as aborted makes the device give
        // that way up for this open, so the next prepareInputWait in a test begins the one-byte
        // read.
        ASSERT_NE(dev->prepareInputWait().handle, platform::kNoHandle);
        driver.endCommWait(FakeDriver::CommWaitState::Failed, ERROR_OPERATION_ABORTED);
    }
    std::uint32_t queued() {
        platform::QueueCounts c;
        EXPECT_TRUE(dev->queueCounts(c).ok());
        return c.rx;
    }
    // Reads until a read gives 0 bytes, as the link would drain a port. An error fails the test
    // and, as its count is 0, also ends the loop.
    std::vector<std::uint8_t> readAll() {
        std::vector<std::uint8_t> got;
        std::uint8_t buf[8];
        for (;;) {
            std::size_t n = 0;
            EXPECT_TRUE(dev->read(buf, sizeof buf, n).ok());
            if (n == 0) return got;
            got.insert(got.end(), buf, buf + n);
        }
    }
};

TEST_F(WineRead, TheByteThatEndsTheWaitIsCountedAndReadFirst) {
    const platform::InputWait w = dev->prepareInputWait();
    ASSERT_NE(w.handle, platform::kNoHandle);
    EXPECT_FALSE(w.pollOnly || w.ready);
    EXPECT_TRUE(w.keepAlive);
    EXPECT_FALSE(signalled(w.handle));
    EXPECT_EQ(driver.reads, 1);
    // Asked again: the same read, and nothing is read past it meanwhile.
    EXPECT_EQ(dev->prepareInputWait().handle, w.handle);
    // The drain calls the device, yet the driver sees no new read. One issued now could take bytes
    // that belong behind the byte still awaited.
    EXPECT_EQ(readAll(), std::vector<std::uint8_t>{});
    EXPECT_EQ(driver.reads, 1);
    EXPECT_EQ(queued(), 0u);

    driver.deliver(0xFB);
    EXPECT_TRUE(signalled(w.handle));
    EXPECT_EQ(queued(), 1u);  // the look-ahead is in the queue
    EXPECT_TRUE(dev->prepareInputWait().ready);
    driver.status.cbInQue = 2;  // more came behind it
    // The count is the sum of two places: the 1 byte the device took as its look-ahead and the 2
    // in the driver's queue.
    EXPECT_EQ(queued(), 3u);
    // The look-ahead byte came first, so it must be handed out before the queue is read. The order
    // FB, A0, A1 is the order of arrival.
    EXPECT_EQ(readAll(), (std::vector<std::uint8_t>{0xFB, 0xA0, 0xA1}));

    // The next wait is a new read.
    EXPECT_NE(dev->prepareInputWait().handle, platform::kNoHandle);
    EXPECT_EQ(driver.readWait, FakeDriver::ReadWaitState::Pending);
}

TEST_F(WineRead, PurgeApplyAndCloseEndTheReadFirst) {
    ASSERT_NE(dev->prepareInputWait().handle, platform::kNoHandle);
    ASSERT_TRUE(dev->purge().ok());
    // The cancelled read must be over before the purge, because until then the driver may still
    // write into the device's buffer, and a byte landing late would outlive the purge.
    EXPECT_EQ(driver.calls, (std::vector<std::string>{"cancel read", "read ended", "purge"}));

    // A byte that came before an apply stays ahead of everything after it;
    // one that came before a purge goes with it.
    ASSERT_NE(dev->prepareInputWait().handle, platform::kNoHandle);
    driver.deliver(0x55);
    // The read has already finished with a byte in hand. Applying settings collects it and keeps
    // it, so a change of rate loses no input; purge, tried next, collects it and throws it away.
    ASSERT_TRUE(dev->apply(platform::PortConfig{}).ok());
    EXPECT_EQ(readAll(), std::vector<std::uint8_t>{0x55});
    ASSERT_NE(dev->prepareInputWait().handle, platform::kNoHandle);
    driver.deliver(0x66);
    ASSERT_TRUE(dev->purge().ok());
    EXPECT_EQ(queued(), 0u);
    EXPECT_EQ(readAll(), std::vector<std::uint8_t>{});

    ASSERT_NE(dev->prepareInputWait().handle, platform::kNoHandle);
    // Gives the same wait as the line above, this time kept, so that its event can be examined
    // after the close.
    const platform::InputWait held = dev->prepareInputWait();
    driver.calls.clear();
    dev->close();
    EXPECT_EQ(driver.calls, (std::vector<std::string>{"cancel read", "read ended"}));
    EXPECT_TRUE(signalled(held.handle));  // whoever waits looks again
}

TEST_F(WineRead, AReadThatEndsInAnErrorIsTheNextReadsError) {
    ASSERT_NE(dev->prepareInputWait().handle, platform::kNoHandle);
    driver.failRead(ERROR_BROKEN_PIPE);  // wine: the other end of the terminal closed
    // The failure is offered as ready and not as polling, so the caller reads right away and
    // learns the cause. The error is held until that read, which reports Gone with a count of 0.
    EXPECT_TRUE(dev->prepareInputWait().ready);
    std::uint8_t buf[4];
    std::size_t got = 9;
    const platform::SerialStatus s = dev->read(buf, sizeof buf, got);
    EXPECT_EQ(s.error, SerialError::Gone);
    EXPECT_EQ(got, 0u);
}

TEST_F(WineRead, ADriverWhoseReadCannotWaitIsPolled) {
    // Real Windows keeps the read timeouts: the read ends at once, empty.
    driver.readsWait = false;
    // The comm event was refused in SetUp, so the device tries the one-byte read. It completes at
    // once without a byte, which means that it cannot serve as a wait.
    EXPECT_TRUE(dev->prepareInputWait().pollOnly);
    EXPECT_TRUE(dev->prepareInputWait().pollOnly);
    EXPECT_EQ(driver.reads, 1);  // not tried again on this open

    // One that goes pending but then ends with nothing, the same: a wait
    // that ended at once every time would spin.
    dev->close();
    // Called by hand to open the port again and have the comm event refused once more. It also
    // turns readsWait back on, so this time the read goes pending.
    SetUp();
    const int before = driver.reads;
    driver.readsWait = true;
    ASSERT_NE(dev->prepareInputWait().handle, platform::kNoHandle);
    driver.endReadEmpty();
    EXPECT_TRUE(dev->prepareInputWait().pollOnly);
    EXPECT_TRUE(dev->prepareInputWait().pollOnly);
    // The driver counts reads over its whole life, so the check is made against the earlier total.
    // One more read means that the empty ending was enough to stop trying on this open.
    EXPECT_EQ(driver.reads, before + 1);
}

}  // namespace
