-- Tables of the task tracker. Loading this file again changes nothing; it names no database,
-- so it goes into whichever one the client has selected.
-- The general_ci collation makes a user name typed in another letter case match at login.

CREATE TABLE IF NOT EXISTS users (
  USER_ID        INT          NOT NULL AUTO_INCREMENT,
  USER_NAME      VARCHAR(50)  NOT NULL,
  -- SHA-512 of NAME immediately followed by the password (UTF-8), 128 upper-case hex digits.
  PASSWORD       VARCHAR(128) NULL,
  NAME           VARCHAR(40)  NULL,
  -- Only exactly 'ACTIVE' may log in.
  STATUS         VARCHAR(7)   NULL,
  PERSPECTIVE_ID INT          NULL,
  EMAIL          VARCHAR(255) NULL,
  QB_ID          VARCHAR(50)  NULL,
  ACCESS_TYPE    VARCHAR(20)  NULL,
  PRIMARY KEY (USER_ID),
  KEY users_user_name (USER_NAME)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS task_items (
  TASK_ITEM_ID  VARCHAR(7)    NOT NULL,
  TASK_ID       VARCHAR(7)    NOT NULL,
  PROJECT_ID    VARCHAR(7)    NOT NULL,
  APPLICATION   VARCHAR(255)  NULL,
  APP_VERSION   VARCHAR(50)   NULL,
  TASK_DATE     DATE          NULL,
  REPORTED_BY   VARCHAR(50)   NULL,
  ASSIGNED_TO   VARCHAR(50)   NULL,
  STATUS        VARCHAR(100)  NULL,
  STATUS_DATE   DATE          NULL,
  FIXED_VERSION VARCHAR(50)   NULL,
  FORM_SECTION  VARCHAR(255)  NULL,
  ISSUE         VARCHAR(1000) NULL,
  NOTES         VARCHAR(1000) NULL,
  PRIMARY KEY (TASK_ITEM_ID),
  -- A project's rows in the order the task list reads them.
  KEY task_items_project (PROJECT_ID, TASK_ID, TASK_ITEM_ID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
