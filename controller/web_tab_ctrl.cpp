/*
 * Defines the web tab's single instance: 126 by 80 pixels.
 */
#include "controller/web_tab_ctrl.h"

CWebTabWindowCtrl g_webTabWindowCtrl(6, 26, 126, 80);
