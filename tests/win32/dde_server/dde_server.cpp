// A DDE server for the install tests: the running program to which the shell hands a document
// whose type opens by DDE, so that the shell starts no process. It offers the service on the
// topic "System", writes "ready" to the report file once the service is offered, "execute
// COMMAND" for the first command it is sent, and then ends; it also ends after its time limit.
//
// Usage: dde_server SERVICE REPORT-FILE SECONDS
#include <windows.h>
#include <ddeml.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>

namespace {

const int EXIT_USAGE = 2;
const int EXIT_FAILED = 1;
const int MILLISECONDS_PER_SECOND = 1000;

DWORD instance = 0;
HSZ serviceName = 0;
HSZ systemTopic = 0;
const char* reportPath = nullptr;

void Report(const std::string& line) {
    FILE* report = fopen(reportPath, "ab");
    if (report != nullptr) {
        fprintf(report, "%s\n", line.c_str());
        fclose(report);
    }
}

// The command as text: the shell may send it as UTF-16 or in the ANSI code page.
std::string CommandText(HDDEDATA data) {
    DWORD size = DdeGetData(data, nullptr, 0, 0);
    std::string bytes(size, '\0');
    DdeGetData(data, (LPBYTE)&bytes[0], size, 0);
    if (size >= 2 && bytes[1] == 0) {
        std::wstring wide((const wchar_t*)bytes.data(), size / sizeof(wchar_t));
        int length =
            WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string text(length, '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &text[0], length, nullptr, nullptr);
        bytes = text;
    }
    return std::string(bytes.c_str());
}

HDDEDATA CALLBACK AnswerTransaction(UINT type, UINT, HCONV, HSZ topic, HSZ service, HDDEDATA data,
                                    ULONG_PTR, ULONG_PTR) {
    switch (type) {
    case XTYP_CONNECT:
        return (HDDEDATA)(ULONG_PTR)(DdeCmpStringHandles(topic, systemTopic) == 0 &&
                                     DdeCmpStringHandles(service, serviceName) == 0);
    case XTYP_EXECUTE:
        Report("execute " + CommandText(data));
        PostQuitMessage(0);
        return (HDDEDATA)DDE_FACK;
    default:
        return nullptr;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: dde_server SERVICE REPORT-FILE SECONDS\n");
        return EXIT_USAGE;
    }
    reportPath = argv[2];
    if (DdeInitializeA(&instance, AnswerTransaction,
                       APPCLASS_STANDARD | CBF_FAIL_ADVISES | CBF_FAIL_POKES | CBF_FAIL_REQUESTS |
                           CBF_SKIP_REGISTRATIONS | CBF_SKIP_UNREGISTRATIONS,
                       0) != DMLERR_NO_ERROR) {
        fprintf(stderr, "dde_server: DdeInitialize failed\n");
        return EXIT_FAILED;
    }
    serviceName = DdeCreateStringHandleA(instance, argv[1], CP_WINANSI);
    systemTopic = DdeCreateStringHandleA(instance, SZDDESYS_TOPIC, CP_WINANSI);
    if (DdeNameService(instance, serviceName, 0, DNS_REGISTER) == 0) {
        fprintf(stderr, "dde_server: the service cannot be offered\n");
        return EXIT_FAILED;
    }
    Report("ready");
    SetTimer(nullptr, 0, (UINT)atoi(argv[3]) * MILLISECONDS_PER_SECOND, nullptr);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER && message.hwnd == nullptr) {
            break;
        }
        DispatchMessageA(&message);
    }
    DdeNameService(instance, serviceName, 0, DNS_UNREGISTER);
    DdeFreeStringHandle(instance, serviceName);
    DdeFreeStringHandle(instance, systemTopic);
    DdeUninitialize(instance);
    return 0;
}
