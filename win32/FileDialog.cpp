/*
 * Asks for a file name through the common dialogs. Both functions fill a TDialog, which owns the
 * text buffers the system reads and writes, run the dialog on its Fields, and read the path back
 * from the same buffer.
 */
#include "win32/FileDialog.h"

#include "win32/WideText.h"

#include <commdlg.h>

#include <system_error>

namespace {

// The longest path the system's dialogs give back.
constexpr std::size_t NameCapacity = 32768;

// Fields points into File and Folder, so a TDialog must stay where it was built: a copy would
// still point at the strings of the first.
struct TDialog {
    OPENFILENAMEW Fields{};
    std::wstring File, Folder;

    TDialog(HWND Owner, std::wstring Name, std::wstring InitialFolder, const TFileKind &Kind, DWORD Flags)
        : File(std::move(Name)), Folder(std::move(InitialFolder))
    {
        // The suggested name stays at the front; the null characters after it are room for the
        // dialog's answer.
        File.resize(NameCapacity, L'\0');
        Fields.lStructSize = sizeof Fields;
        Fields.hwndOwner = Owner;
        Fields.lpstrFilter = Kind.Filter;
        Fields.lpstrFile = File.data();
        Fields.nMaxFile = static_cast<DWORD>(File.size());
        Fields.lpstrInitialDir = Folder.empty() ? nullptr : Folder.c_str();
        Fields.lpstrDefExt = Kind.DefaultExtension;
        // The working folder stays where Config.txt is read from.
        Fields.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | Flags;
    }
    // Going through c_str() cuts the path at its first null; the whole string would carry the
    // padding along.
    std::filesystem::path Chosen() const { return std::filesystem::path(File.c_str()); }
};

} // namespace

std::optional<std::filesystem::path> AskSaveFile(HWND Owner, const std::string &Suggested, const TFileKind &Kind)
{
    std::error_code error;
    // If the working folder can't be read, the path is empty and the dialog gets no initial
    // folder.
    TDialog dialog(Owner, Widen(Suggested), std::filesystem::current_path(error).wstring(), Kind,
                   OFN_OVERWRITEPROMPT);
    // Zero means cancelled or failed; the two are not told apart.
    if (!GetSaveFileNameW(&dialog.Fields)) return std::nullopt;
    return dialog.Chosen();
}

std::optional<std::filesystem::path> AskOpenFile(HWND Owner, const std::filesystem::path &Current,
                                                 const TFileKind &Kind)
{
    std::error_code error;
    const std::filesystem::path whole = std::filesystem::absolute(Current, error);
    TDialog dialog(Owner, Current.filename().wstring(), error ? std::wstring() : whole.parent_path().wstring(), Kind,
                   OFN_FILEMUSTEXIST);
    if (!GetOpenFileNameW(&dialog.Fields)) return std::nullopt;
    return dialog.Chosen();
}
