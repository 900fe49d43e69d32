#include "files/SameFile.h"

#include <cwctype>
#include <system_error>

namespace {

bool Exists(const std::filesystem::path &File)
{
    std::error_code error;
    return std::filesystem::exists(File, error);
}

// The folder resolved (its links, "." and ".."), the name as it is: a
// rename replaces the name, not what a link there leads to.
std::filesystem::path NormalName(const std::filesystem::path &File)
{
    std::error_code error;
    std::filesystem::path whole = std::filesystem::absolute(File, error);
    if (error) whole = File;
    whole = whole.lexically_normal();
    std::filesystem::path folder = std::filesystem::weakly_canonical(whole.parent_path(), error);
    if (error) folder = whole.parent_path();
    return folder / whole.filename();
}

bool SameText(const std::filesystem::path &A, const std::filesystem::path &B)
{
#if defined(_WIN32)
    // Names differ by letter case alone name one file there.
    const std::wstring &a = A.native(), &b = B.native();
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    return true;
#else
    return A == B;
#endif
}

} // namespace

bool SameFile(const std::filesystem::path &Output, const std::filesystem::path &Input)
{
    if (Exists(Output) && Exists(Input)) {
        std::error_code error;
        if (std::filesystem::equivalent(Output, Input, error) && !error) return true;
    }
    return SameText(NormalName(Output), NormalName(Input));
}

std::optional<TOverwrite> FirstOverwrite(std::span<const std::filesystem::path> Outputs,
                                         std::span<const TNamedFile> Inputs)
{
    for (const auto &output : Outputs)
        for (const TNamedFile &input : Inputs)
            if (!input.File.empty() && SameFile(output, input.File)) return TOverwrite{output, input};
    return std::nullopt;
}
