// The two start tooltips that teach how to move, shown in the main tooltip box: "click on the
// ground" with a pointer down to the ground, and "click to stop", which hides itself.
#pragma once

inline constexpr int kStartTooltipMove = 149;
inline constexpr int kStartTooltipStop = 150;

// Shows the tooltip of that text index; nothing without the main tooltip box or for another index.
void DoShowStartTooltip(int index);
void HideMainTooltipWindow();
