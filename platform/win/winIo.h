// The Win32 calls beneath the Windows serial device, gathered in one table
// so tests can put faults (a busy port, a pulled cable, a driver that
// refuses a setting, a short write) exactly where they want them.
// realWinIo() holds the real calls; a test copies it and replaces the
// entries it needs. Every entry keeps its function's contract: FALSE (or
// INVALID_HANDLE_VALUE) with the thread's last error set on failure, so a
// fake fails with SetLastError(code) and a FALSE result.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "platform/serialDevice.h"

namespace platform::win {

struct WinIo {
    std::function<HANDLE(const char* path, DWORD access, DWORD share, DWORD creation, DWORD flags)> createFile;
    std::function<BOOL(HANDLE h)> closeHandle;
    std::function<BOOL(HANDLE h, DWORD rxBytes, DWORD txBytes)> setupComm;
    std::function<BOOL(HANDLE h, DWORD flags)> purgeComm;
    std::function<BOOL(HANDLE h, COMMTIMEOUTS* timeouts)> setCommTimeouts;
    std::function<BOOL(HANDLE h, DCB* dcb)> getCommState;
    std::function<BOOL(HANDLE h, DCB* dcb)> setCommState;
    std::function<BOOL(HANDLE h, DWORD function)> escapeCommFunction;
    std::function<BOOL(HANDLE h, DWORD* errors, COMSTAT* status)> clearCommError;
    std::function<BOOL(HANDLE h, DWORD mask)> setCommMask;
    std::function<BOOL(HANDLE h, DWORD* events, OVERLAPPED* ov)> waitCommEvent;
    std::function<BOOL(HANDLE h, void* buf, DWORD n, DWORD* got, OVERLAPPED* ov)> readFile;
    std::function<BOOL(HANDLE h, const void* buf, DWORD n, DWORD* written, OVERLAPPED* ov)> writeFile;
    std::function<BOOL(HANDLE h, OVERLAPPED* ov, DWORD* transferred, BOOL wait)> getOverlappedResult;
    std::function<BOOL(HANDLE h, OVERLAPPED* ov)> cancelIoEx;
};

// ERROR_NO_SUCH_DEVICE, which mingw-w64's headers lack.
inline constexpr DWORD kErrorNoSuchDevice = 433;

// The real calls.
const WinIo& realWinIo();

// The Windows serial device on the calls in `io`.
std::unique_ptr<SerialDevice> makeWinSerialDevice(WinIo io);

// The one place where a Win32 error becomes the serial layer's own: `code`
// from GetLastError, `opening` while the device is being opened (where a
// refused access means that another program holds the port), `what` for
// the detail text.
SerialStatus fromWin32(DWORD code, bool opening, const std::string& what);

}  // namespace platform::win
