#include "window/Keys.h"

TKeyAction KeyAction(const TKeyPress &Press)
{
    if (Press.Control) return TKeyAction::None;
    if (!Press.Alt && Press.FocusInText) return TKeyAction::None;
    // Only ASCII letters are accelerators: a case fold of the character
    // needs no locale.
    char32_t key = Press.Character;
    if (key >= U'A' && key <= U'Z') key += U'a' - U'A';
    for (const TKeyBinding &binding : KeyBindings)
        if (key == static_cast<char32_t>(binding.Letter)) return binding.Action;
    return TKeyAction::None;
}
