import QtQuick

// Fills a text field's frame beneath its input and buttons, so that a tap
// anywhere in the frame, not only on the text line, focuses the one-line
// input, with the caret where the tap was along the line (past the text, at
// its end).
MouseArea {
    id: root

    required property TextInput input

    anchors.fill: parent
    enabled: root.input.enabled
    cursorShape: Qt.IBeamCursor
    onPressed: mouse => {
        const along = root.mapToItem(root.input, mouse.x, mouse.y);
        root.input.forceActiveFocus(Qt.MouseFocusReason);
        root.input.cursorPosition = root.input.positionAt(along.x, root.input.height / 2);
    }
}
