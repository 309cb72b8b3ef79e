import QtQuick

// The root view's tree, built once: the update host's place around the
// app's opaque background, which holds the navigator and its pages.
Item {
    id: root

    anchors.fill: parent

    Item {
        id: updateHost

        objectName: "updateHost"
        anchors.fill: parent

        Rectangle {
            id: background

            anchors.fill: parent
            color: "#0B0E17"

            Item {
                id: navigator

                objectName: "navigator"
                anchors.fill: parent

                // The home page; the screens come here.
                Item {
                    objectName: "homePage"
                    anchors.fill: parent
                }
            }
        }
    }
}
