/*
 * Each lookup reaches the text manager through the owner's host; with a null owner or no manager
 * LookUpText returns the key, LookUpEntry an empty string and LookUpEntryLine its fallback.
 */
#include "screens/screen_texts.h"

#include "core/text_manager.h"
#include "screens/screen_services.h"
#include "ui/interface3d.h"

IScreenServices& NoScreenServices() {
    static IScreenServices none;
    return none;
}

std::string LookUpText(CInterface3D* owner, const std::string& key) {
    CTextManager* texts = owner ? owner->GetHost().GetTexts() : nullptr;
    if (!texts) return key;
    std::string text;
    texts->GetString(key, text);
    return text;
}

std::string LookUpEntry(CInterface3D* owner, const std::string& name) {
    CTextManager* texts = owner ? owner->GetHost().GetTexts() : nullptr;
    // A failed Open returns here, so Close below is paired with an Open that succeeded.
    if (!texts || !texts->Open(name)) return {};
    std::string text;
    texts->ReadText(text, false);
    texts->Close();
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    return text;
}

std::string LookUpEntryLine(CInterface3D* owner, const std::string& name, const std::string& fallback) {
    std::string text = LookUpEntry(owner, name);
    // An entry that begins with a line break is cut to nothing and gives the fallback.
    const size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    return text.empty() ? fallback : text;
}
