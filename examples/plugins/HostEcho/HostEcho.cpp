// A plugin that talks to the host: it connects over the local plugin channel, sends a message
// for the account server and shows everything that comes back on its connection.

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "kit/PluginKit.h"
#include "kit/TessarinPlugin.h"
#include "platform/components/ClientComponent.h"

TESSARIN_PLUGIN_INFORMATION {
    static const tessarin::Text description = tessarin::PluginKit().SetInformation(
        {"HostEcho", "Sends a message to the server and shows the replies", "g++", "1.0.0",
         "example-host-echo"});
    return description.c_str();
}

TESSARIN_PLUGIN_MAIN {
    tessarin::PluginKit kit;
    QDialog dialog;
    dialog.setWindowTitle("HostEcho");
    dialog.resize(480, 320);
    auto* layout = new QVBoxLayout(&dialog);
    auto* status = new QLabel(&dialog);
    layout->addWidget(status);
    auto* log = new QPlainTextEdit(&dialog);
    log->setReadOnly(true);
    layout->addWidget(log);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    // The component lives as long as the dialog; replies arrive on it through the event loop.
    auto* connection = new tessarin::ClientComponent(&dialog);
    QObject::connect(connection, &tessarin::ClientComponent::DataArrived, log, [=] {
        log->appendPlainText(QString::fromStdString(connection->ClientReceivedData()));
    });
    QObject::connect(connection, &tessarin::ClientComponent::Disconnected, status,
                     [=] { status->setText("The host closed the connection."); });

    const bool connected = kit.ConnectHost(*connection);
    if (connected) {
        status->setText("Connected to the host. Replies:");
        // The kit adds "$plugin"; "target" "server" asks the host to relay it to the account
        // server.
        kit.SendToHost(R"({"target":"server","m":"echo","text":"Hello from HostEcho"})");
    } else {
        status->setText("The host's local channel is not reachable.");
    }
    dialog.exec();
    return connected ? 1 : 0;
}
