// The smallest useful plugin: it describes itself and, when run, shows a small dialog.
// Copy this folder to start a new plugin; the folder, the library and PluginName share a name.

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "kit/PluginKit.h"
#include "kit/TessarinPlugin.h"

TESSARIN_PLUGIN_INFORMATION {
    // Kept for the life of the library: the host copies the text after the call.
    static const tessarin::Text description = tessarin::PluginKit().SetInformation(
        {"HelloDialog", "Shows a greeting", "g++", "1.0.0", "example-hello"});
    return description.c_str();
}

TESSARIN_PLUGIN_MAIN {
    QDialog dialog;
    dialog.setWindowTitle("HelloDialog");
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel("Hello from a Tessarin plugin."));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    // "main" runs on the host's user-interface thread: a modal dialog keeps the host's events
    // going while it is open.
    dialog.exec();
    return 1;
}
