/*
 * Opens an address in the user's browser by running the system's rundll32 with url.dll's protocol
 * handler, then waits until that helper process exits or the context ends. openBrowser checks the
 * address and the context first, then builds the program path, a quoted command line, NUL standard
 * handles and a filtered environment before it creates the process. A context callback sets an
 * event, so a single wait covers both outcomes. Handles, the attribute list and the environment
 * strings have owners that free them on every return path.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/browser.hpp"

namespace brevanta::platform {
namespace {

// CreateFileW reports failure as INVALID_HANDLE_VALUE and CreateEventW as null, so neither value
// reaches CloseHandle.
struct handleCloser {
    void operator()(HANDLE h) const noexcept {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
};
using uniqueHandle = std::unique_ptr<void, handleCloser>;

// Undoes only the initialization: the memory belongs to a vector, which must outlive this owner.
struct attributeListDeleter {
    void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const noexcept { ::DeleteProcThreadAttributeList(list); }
};

std::string lastError(const char* what) {
    // The error code is read while the arguments are evaluated, before formatting can make a call
    // that replaces it. Call this right after the function that failed.
    return fmt::format("could not start rundll32: {} failed with error {}", what, ::GetLastError());
}

bool toWide(std::string_view text, std::wstring& out) {
    out.clear();
    // MultiByteToWideChar returns 0 for a zero length, which the check below would take for a
    // failure.
    if (text.empty()) return true;
    // A null buffer asks only for the size. MB_ERR_INVALID_CHARS makes malformed UTF-8 fail
    // instead of being replaced, and with an explicit length no terminator is counted.
    const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0) return false;
    out.resize(static_cast<std::size_t>(size));
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), out.data(), size) ==
           size;
}

// Quotes one argument the way CommandLineToArgvW reads it back.
void appendArgument(std::wstring& line, const std::wstring& argument) {
    if (!line.empty()) line += L' ';
    // An empty argument must still be quoted, or it would vanish from the line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    // Backslashes are held back until the next character shows their meaning: they are literal
    // unless a quote follows.
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // One backslash before a quote becomes three: two that read back as one, and one that
            // escapes the quote.
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    // The closing quote comes next, so a trailing run is doubled; otherwise its last backslash
    // would escape that quote.
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// This process's environment block less the withheld variables (names compared
// without regard to case, as Windows does).
bool environmentWithout(std::span<const std::string_view> withheld, std::vector<wchar_t>& block) {
    struct freeStrings {
        void operator()(wchar_t* strings) const noexcept { ::FreeEnvironmentStringsW(strings); }
    };
    const std::unique_ptr<wchar_t, freeStrings> strings(::GetEnvironmentStringsW());
    if (!strings) return false;
    std::vector<std::wstring> names;
    for (const std::string_view name : withheld) {
        std::wstring wide;
        if (!toWide(name, wide)) return false;
        names.push_back(std::move(wide));
    }
    block.clear();
    // Entries lie end to end, each with its terminator, and an empty one ends the block.
    for (const wchar_t* entry = strings.get(); *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        const std::wstring_view text(entry);
        // Entries such as "=C:=C:\" start with "=": the name ends at the next one.
        const std::wstring_view name = text.substr(0, text.find(L'=', 1));
        const bool hidden = std::ranges::any_of(names, [&](const std::wstring& w) {
            // Lengths are passed because the name is a view into its entry, with no terminator
            // after it.
            return ::CompareStringOrdinal(w.data(), static_cast<int>(w.size()), name.data(), static_cast<int>(name.size()),
                                          TRUE) == CSTR_EQUAL;
        });
        if (!hidden) block.insert(block.end(), entry, entry + text.size() + 1);  // with its terminator
    }
    block.push_back(L'\0');
    // With no entry left there is no terminator before the final null, and an empty block still
    // needs two.
    if (block.size() == 1) block.push_back(L'\0');
    return true;
}

uniqueHandle openNullDevice(DWORD access) {
    // TRUE makes the handle inheritable, as a handle named in the child's handle list must be.
    SECURITY_ATTRIBUTES inherit{static_cast<DWORD>(sizeof(SECURITY_ATTRIBUTES)), nullptr, TRUE};
    HANDLE h = ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    // Null stands for failure here because the caller's test of the owner treats any other value
    // as an open handle.
    return uniqueHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

}  // namespace

support::status openBrowser(const support::contextRef& ctx, std::string_view address,
                            std::span<const std::string_view> withheld) {
    std::wstring wideAddress;
    // A null inside the address would cut the command line short at that point.
    if (address.find('\0') != std::string_view::npos || !toWide(address, wideAddress)) {
        return support::failure("could not open the browser: the address is not valid text");
    }

    if (const auto ended = ctx->err()) return std::unexpected(support::wrap(*ended, "rundll32 was not started"));

    // The full path, so that no program of the current directory is run in its place.
    wchar_t systemDirectory[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(systemDirectory, MAX_PATH);
    // On success the length leaves out the terminator; when the buffer is too small it is the size
    // needed, so MAX_PATH or more also means failure.
    if (length == 0 || length >= MAX_PATH) return support::failure(lastError("GetSystemDirectoryW"));
    std::wstring application(systemDirectory, length);
    application += L"\\rundll32.exe";

    std::wstring commandLine;
    appendArgument(commandLine, L"rundll32");
    appendArgument(commandLine, L"url.dll,FileProtocolHandler");
    appendArgument(commandLine, wideAddress);

    // Its standard handles go to NUL, and only those are inherited: a browser it
    // starts must not keep our listening socket or console handles.
    uniqueHandle input = openNullDevice(GENERIC_READ);
    uniqueHandle output = openNullDevice(GENERIC_WRITE);
    if (!input || !output) return support::failure(lastError("CreateFileW"));
    // The attribute list keeps a pointer to this array, not a copy, so the array must outlive the
    // list.
    HANDLE inherited[] = {input.get(), output.get()};

    // The first call is expected to fail: it only reports how many bytes a list with one attribute
    // takes.
    SIZE_T listSize = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<unsigned char> listStorage(listSize);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listStorage.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &listSize)) {
        return support::failure(lastError("InitializeProcThreadAttributeList"));
    }
    // Declared after the storage, so it is destroyed first, while the list's memory still exists.
    const std::unique_ptr<_PROC_THREAD_ATTRIBUTE_LIST, attributeListDeleter> listOwner(list);
    if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof(inherited), nullptr,
                                     nullptr)) {
        return support::failure(lastError("UpdateProcThreadAttribute"));
    }

    STARTUPINFOEXW startup{};
    // The size of the extended structure, together with EXTENDED_STARTUPINFO_PRESENT, makes
    // CreateProcessW read the attribute list.
    startup.StartupInfo.cb = static_cast<DWORD>(sizeof(startup));
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = output.get();
    startup.StartupInfo.hStdError = output.get();
    startup.lpAttributeList = list;

    std::vector<wchar_t> environment;
    if (!environmentWithout(withheld, environment)) return support::failure(lastError("GetEnvironmentStringsW"));

    // Shared with the context's callback, which may still run after this returns.
    const auto ended = std::make_shared<uniqueHandle>(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!*ended) return support::failure(lastError("CreateEventW"));

    PROCESS_INFORMATION process{};
    // Inheritance must be on for the handle list to take effect. CreateProcessW may write to the
    // command line, hence the mutable buffer, and the Unicode flag matches the wide environment
    // block.
    if (!::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                          CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT, environment.data(),
                          nullptr, &startup.StartupInfo, &process)) {
        return support::failure(lastError("CreateProcessW"));
    }
    const uniqueHandle processHandle(process.hProcess);
    const uniqueHandle threadHandle(process.hThread);

    // If the context has ended since the check above, the callback runs at once and the wait below
    // finds the event already set.
    const support::callbackRegistration signalOnEnd = ctx->onDone([ended] { ::SetEvent(ended->get()); });

    // The process comes first: when both are signaled the lower index is returned, so a finished
    // helper is judged by its exit code.
    HANDLE waitFor[] = {process.hProcess, ended->get()};
    const DWORD which = ::WaitForMultipleObjects(2, waitFor, FALSE, INFINITE);
    // TerminateProcess only starts the termination, so a second wait makes sure the process is
    // gone before returning.
    if (which == WAIT_OBJECT_0 + 1) {
        ::TerminateProcess(process.hProcess, 1);
        ::WaitForSingleObject(process.hProcess, INFINITE);
        return std::unexpected(support::wrap(ctx->err().value_or(support::canceled()), "rundll32 was stopped"));
    }
    if (which != WAIT_OBJECT_0) return support::failure(lastError("WaitForMultipleObjects"));

    DWORD exitCode = 0;
    if (!::GetExitCodeProcess(process.hProcess, &exitCode)) return support::failure(lastError("GetExitCodeProcess"));
    if (exitCode != 0) return support::failure(fmt::format("rundll32 exited with status {}", exitCode));
    return {};
}

}  // namespace brevanta::platform
