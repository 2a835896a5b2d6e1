#include "screens/screen_maker.h"

#include "screens/message_box.h"
#include "ui/plain_screen.h"

CScreen* CScreenMaker::MakeMainScreen(CInterface3D& owner, int32_t kind) {
    return new CPlainScreen(&owner, kind);
}

CScreen* CScreenMaker::MakeMessageBox(CInterface3D& owner, const std::string& titleKey, const std::string& textKey,
                                      int32_t codeBase, int32_t flags, int32_t value) {
    (void)value;
    return new CMessageBox(&owner, m_services, titleKey, textKey.c_str(), codeBase, flags & ~CMessageBox::kTextField,
                           1);
}
