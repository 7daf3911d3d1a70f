#pragma once
// Qt's own texts (file dialogs, standard buttons, edit menus) in Chinese, like every other text
// the clerks see.
namespace wage {

// Loads Qt's Chinese translations into the running application once; later calls do nothing.
// Looked for beside the program ("translations/") first, then where Qt keeps its translations.
// False when no application runs or no translation file was found.
bool installQtChineseTranslations();

} // namespace wage
