# The tests run the real program (its document-reading child mode and its commands): build it first.
cmake_language(DEFER CALL add_dependencies test_Sayloom_attachments sayloom)
