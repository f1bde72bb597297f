#pragma once

namespace quiverly
{

// Whether the desktop asks for less motion: transitions (the theme's cross-fade, the hover fades,
// smooth scrolling) then happen at once. Qt 6.4 has no portable setting for it; its platform
// themes report the user's "animations" choice as the general UI effect on Windows (the system's
// animation setting) and on KDE Plasma (its animation speed), while the GNOME, generic Unix and
// macOS themes report a fixed value that says nothing about the user. Only the former are
// believed; elsewhere motion stays on.
class Motion final
{
public:
    static bool reduced();
};

} // namespace quiverly
