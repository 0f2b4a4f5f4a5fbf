#include "ui/cipher_app.h"

// The one application object.
zarvelo::CCipherApp theApp;

int main(int argc, char** argv) { return zarvelo::AfxWinMain(argc, argv); }
