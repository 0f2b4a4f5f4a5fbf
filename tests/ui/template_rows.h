#pragma once

#include <QTest>

#include "res/resource.h"

// One row per dialog resource, by its identifier, in the column "templateId".
inline void AddTemplateRows()
{
    QTest::addColumn<int>("templateId");
    QTest::newRow("About box") << IDD_ABOUTBOX;
    QTest::newRow("main dialog") << IDD_MAIN_DIALOG;
}
