#pragma once
#define IDD_WINDOW_TEST 100
#define IDC_WINDOW_LABEL 1001
