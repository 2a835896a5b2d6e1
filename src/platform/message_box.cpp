/*
 * Answers message boxes through an installed service, or else by printing to standard error and
 * picking the default button.
 */
#include "platform/message_box.h"

#include <atomic>
#include <cstdio>

namespace platform {

int DefaultButtonOf(uint32_t type) {
    static const int kButtons[][3] = {
        {IDOK, IDOK, IDOK},                 // MB_OK
        {IDOK, IDCANCEL, IDCANCEL},         // MB_OKCANCEL
        {IDABORT, IDRETRY, IDIGNORE},       // MB_ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},            // MB_YESNOCANCEL
        {IDYES, IDNO, IDNO},                // MB_YESNO
        {IDRETRY, IDCANCEL, IDCANCEL},      // MB_RETRYCANCEL
    };
    // MB_YESNO | MB_DEFBUTTON2 is 0x104: set 4, def 1, so IDNO. Shorter sets repeat their last
    // button, which keeps def 2 inside the table.
    uint32_t set = type & MB_TYPEMASK;
    if (set > MB_RETRYCANCEL) set = MB_OK;
    uint32_t def = (type & MB_DEFMASK) >> 8;
    if (def > 2) def = 0;
    return kButtons[set][def];
}

int HeadlessMessageBox::Show(std::string_view text, std::string_view caption, uint32_t type) {
    // A string_view need not end in a terminator, so the precision bounds the read.
    std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
    return DefaultButtonOf(type);
}

namespace {
HeadlessMessageBox g_headless;
std::atomic<MessageBoxService*> g_service{nullptr};
} // namespace

MessageBoxService& GetMessageBoxService() {
    // The acquire load pairs with the release store, so a service filled in before installation is
    // seen complete.
    MessageBoxService* s = g_service.load(std::memory_order_acquire);
    return s ? *s : g_headless;
}

void SetMessageBoxService(MessageBoxService* service) { g_service.store(service, std::memory_order_release); }

} // namespace platform
