#pragma once

// Identifiers of the dialog templates, controls, icon and strings. The
// numbers are those of the original resource script.

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_MAIN_DIALOG 102
#define IDR_MAINFRAME 128

#define IDC_SOURCE 1001
#define IDC_TARGET 1002
#define IDC_QUIT 1003
#define IDC_KEY 1004
#define IDC_BROWSE_SOURCE 1005
#define IDC_BROWSE_TARGET 1006
#define IDC_ENCRYPT 1007
#define IDC_DECRYPT 1008
#define IDC_RUN 1009
#define IDC_ABOUT_OK 1009
#define IDC_INFO 1010
#define IDC_STATUS 1013
#define IDC_BLOWFISH 1014
#define IDC_DES 1015
#define IDC_GOST 1017
#define IDC_IDEA 1018
#define IDC_LOKI91 1019
#define IDC_RC4 1021

#define IDM_ABOUTBOX 0x0010
#define IDC_STATIC (-1)
