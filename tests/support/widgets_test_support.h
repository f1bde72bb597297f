#pragma once

#include "test_support.h"

#include <QApplication>

#define QUIVERLY_TEST_WIDGETS_MAIN(TestObject) QUIVERLY_TEST_MAIN_IMPL(QApplication, TestObject)
