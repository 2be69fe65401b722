// Resource ids of the About program (About.rc).
#pragma once

#define IDI_ABOUT 102
#define IDD_ABOUTBOX 129
#define IDC_ABOUT_TITLE 1000
#define IDC_ABOUT_VERSION 1001
#define IDC_ABOUT_COMPANY 1002
