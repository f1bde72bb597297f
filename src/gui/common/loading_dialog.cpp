/*
 * Builds the non-dismissible loading dialog, a spinner centred in a small transparent box, and
 * helpers that open it over a shown widget and close the top dialog of that widget's window.
 */
#include "gui/common/loading_dialog.h"

#include "gui/common/spinner.h"

#include <QVBoxLayout>

namespace quiverly
{

namespace
{
constexpr int kSpinnerDiameter = 48;
constexpr int kBoxSize = 96;
} // namespace

// false makes it non-dismissible, so neither a barrier click nor Escape closes it.
LoadingDialog::LoadingDialog(QWidget* context)
    : OverlayDialog(context, false)
{
    setObjectName(QStringLiteral("loadingDialog"));
    setProperty("transparent", true);
    setPreferredWidth(kBoxSize);
    setMinimumHeight(kBoxSize);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new Spinner(this, kSpinnerDiameter), 0, Qt::AlignCenter);
}

LoadingDialog* showLoadingDialog(QWidget* context)
{
    // A hidden context gets no dialog, since open() would only finish it at once.
    if (!context || !context->isVisible()) {
        return nullptr;
    }
    auto* dialog = new LoadingDialog(context);
    dialog->open();
    return dialog;
}

void dismissTopDialog(QWidget* context)
{
    if (context) {
        if (OverlayLayer* layer = OverlayLayer::of(context)) {
            layer->dismissTopDialog();
        }
    }
}

} // namespace quiverly
