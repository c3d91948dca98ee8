import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A text box for a secret: one "*" per character (Qt's own mask is another character), no
// echo delay, and marked as sensitive so input methods neither learn nor suggest it.
TextField {
    echoMode: TextInput.Password
    passwordCharacter: "*"
    passwordMaskDelay: 0
    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
}
