# The tests start the real program: build it before them.
cmake_language(DEFER CALL add_dependencies test_Sayloom_llm sayloom)
