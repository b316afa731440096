#pragma once

#include "run/MainForm.h"

// The main window's geometry is the form's table; here only what the Win32
// window adds: its control identifiers.
namespace layout {

using Box = form::Box;

constexpr Box box(Control control) {
    return form::entry(control).box;
}

// Control identifiers, which tests use to find the controls.
enum ControlId : int {
    kIdBitBtn1 = 101,
    kIdBitBtn2 = 102,
    kIdNotebook1 = 110,
    kIdPagePrincipal = 111,
    kIdPageProgresso = 112,
    kIdImage1 = 120,
    kIdBevel1 = 121,
    kIdLabel1 = 122,
    kIdBevel2 = 201,
    kIdLabel2 = 202,
    kIdLabel3 = 203,
    kIdLabel4 = 204,
    kIdEdMaquina = 205,
    kIdEdBancoDados = 206,
    kIdSpeedButton1 = 207,
    kIdEdDisplay = 301,
    kIdProgressBarLinhas = 302,
};

} // namespace layout
