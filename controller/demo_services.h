// The shell's operations of the demo hand-over and the start tooltips, answered by the controller:
// chained in front of the communication services already installed.
#pragma once

void InstallDemoAndTooltipServices();
