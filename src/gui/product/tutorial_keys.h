#pragma once

#include <QStringView>

namespace quiverly {

// The dynamic property that marks an element of the product page for the guided tour; its value
// is one of the keys below. The tour finds the element by it and measures it after layout.
inline constexpr char kTutorialTargetProperty[] = "tutorialTarget";

struct TutorialTargets {
    static constexpr QStringView clipboardPauseButtonKey = u"clipboardPauseButtonKey";
    static constexpr QStringView clipboardTextAreaKey = u"clipboardTextAreaKey";
    static constexpr QStringView productListKey = u"productListKey";
    static constexpr QStringView addProductButtonKey = u"addProductButtonKey";
    static constexpr QStringView formFieldsAreaKey = u"formFieldsAreaKey";
    static constexpr QStringView saveButtonKey = u"saveButtonKey";
    static constexpr QStringView saveAllButtonKey = u"saveAllButtonKey";
    static constexpr QStringView helpButtonKey = u"helpButtonKey";
};

} // namespace quiverly
